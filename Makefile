# make test   installs what is missing, builds and runs every test
# make run    the same, then starts the system on the desktop daemon (DESKTOP=local: in one process)
# make tsan   builds the thread-crossing modules' tests with ThreadSanitizer and runs them
# make tsan-build  only builds them
# make build  configures and builds (UNITY=ON: in batches, as CI does)
# make bench  builds the benchmarks (release flags) and runs them
# make format formats every C and C++ file in place (.clang-format)
# make lint   runs clang-tidy (.clang-tidy) on every C++ source; with
#             TIDY_BASE=<commit> only on what changed since that commit
# make format-check  fails naming each file that make format would change
# make clean  removes the build folders

BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
BENCH_DIR ?= build-bench
TIDY_DIR ?= build-tidy
TIDY_BASE ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Batched (unity) compilation, as CI builds: UNITY=ON checks before a push
# that names local to a file stay unique within its target.
UNITY ?= OFF

ifeq ($(CI),true)
  UNITY = ON
  CMAKE_FLAGS += -DTOLVANE_WERROR=ON -DTOLVANE_SANITIZE=ON -DTOLVANE_BENCH=OFF
  # Line tables are all a sanitizer report needs; full debug information
  # would triple the build folder and the link time.
  CI_DEBUG_FLAGS = -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
  CMAKE_FLAGS += $(CI_DEBUG_FLAGS)
endif

# One cache for the normal build and both CI builds on a machine; the other
# ccache settings travel on CMake's launcher line (CMakeLists.txt).
export CCACHE_DIR ?= $(HOME)/.cache/ccache
export CCACHE_MAXSIZE ?= 10G

# Modules whose code crosses threads, run again under ThreadSanitizer.
TSAN_LABELS ?= TolvaneKit|PlatformDispatch|PlatformScreenCaptureKit|PlatformCoreFoundation|PlatformSecurity|PlatformSentry|TolvaneFoundation|TolvaneLog|TolvaneMacOSUtils|TolvaneIPC|TolvaneHostShared|tolvane_host|TolvaneDesktopAppLaunch|TolvaneDesktopAppRequestDispatch|TolvaneDesktopAppBackendHost|TolvaneDesktopAppNeighbours|TolvaneDesktopAppHarmonization|TolvaneDesktopAppWindowManagement|TolvaneDesktopAppPortalWindows|TolvaneDesktopAppApplicationHandlers|TolvaneDesktopAppClipboardAndFiles|TolvaneDesktopAppApplication|SimulatedDesktopWorld|SimulatedDesktopTesting|SimulatedAppKit|SimulatedQuartzCore|SimulatedApplicationServices|SimulatedServiceManagement|SimulatedSecureInput|SimulatedCarbon|PlatformCarbon|TolvaneMacOSUI|SimulatedFoundation|SimulatedCoreServices|PlatformAppKit|TolvaneMacOSAccessibility|TolvaneMacOSUtilsRecognition|TolvaneMacOSUtilsWebKit|TolvaneHyperKey|TolvaneDesktopAppGlobalHotkeys|SimulatedDesktopRemote|SimulatedWebKit|PlatformWebKit|TolvaneDesktopAppWebViewHost|TolvaneDesktopAppPageBridge|TolvaneDesktopAppWebViewWindows|TolvaneDesktopAppWebViewImages|Pasteboard|TolvaneDesktopAppApplicationObservers|TolvaneDesktopAppAppWindowHandlers|TolvaneDesktopAppFocusSessions|TolvaneDesktopAppSnippets|TolvaneDesktopAppMediaAndDictation|TolvaneDesktopAppMenuBarExtras|TolvaneDesktopAppPersonalData|TolvaneDesktopAppSystemHandlers|TolvaneDesktopAppSettingsHandlers|PlatformURLTransport|TolvaneDictationServiceStandIn
# Only their test programs are built in the ThreadSanitizer folder.
TSAN_TARGETS = $(addsuffix Tests,$(subst |, ,$(TSAN_LABELS)))

.PHONY: deps configure build test run tsan tsan-build bench format format-check lint clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) -DTOLVANE_UNITY=$(UNITY)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && LSAN_OPTIONS="suppressions=$(CURDIR)/scripts/lsan.supp" ctest --output-on-failure -j $(JOBS)

# The desktop is a daemon that the application and its helpers share
# (tolvane-desktop run); DESKTOP=local gives the application a desktop of
# its own in its process.
DESKTOP ?= shared

run: build
	@if [ ! -x $(BUILD_DIR)/Tolvane.app/Contents/MacOS/Tolvane ]; then \
	  echo "No program with a main job is built yet; see README.md."; \
	elif [ "$(DESKTOP)" = local ]; then \
	  $(BUILD_DIR)/Tolvane.app/Contents/MacOS/Tolvane; \
	else \
	  $(BUILD_DIR)/Tolvane.app/Contents/MacOS/tolvane-desktop run; \
	fi

tsan-build: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_TSAN=ON -DTOLVANE_BENCH=OFF -DTOLVANE_UNITY=$(UNITY) \
	  $(if $(filter true,$(CI)),-DTOLVANE_WERROR=ON $(CI_DEBUG_FLAGS))
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS)

tsan: tsan-build
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) -L '$(TSAN_LABELS)'

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/*Benchmark; do echo "== $$b"; $$b; done

format:
	@bash scripts/format.sh

format-check:
	@bash scripts/format.sh --check

# clang-tidy reads only the compile database, so its folder is configured and
# never built; it configures the benchmarks too, so every source has flags.
lint: deps
	cmake -S . -B $(TIDY_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) -DTOLVANE_BENCH=ON -DTOLVANE_UNITY=OFF >/dev/null
	bash scripts/clang-tidy.sh $(TIDY_DIR) $(if $(TIDY_BASE),--since $(TIDY_BASE))

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(BENCH_DIR) $(TIDY_DIR)
