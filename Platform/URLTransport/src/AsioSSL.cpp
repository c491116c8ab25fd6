// Boost.Asio's TLS implementation, compiled once: only this module uses it.
#include <boost/asio/ssl/impl/src.hpp>
