// The precompiled header of test programs: the shared one, then GoogleTest
// and GoogleMock, which every test file includes and which parse first, before
// any file's using-directives.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "pch.hpp"
