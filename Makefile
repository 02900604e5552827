# The two commands of the README. Both install what is missing, configure and build.
CMAKE_FLAGS ?=
# Another compiler given on the command line (make test CXX=clang++) builds in a folder of its own.
ifeq ($(origin CXX),command line)
BUILD ?= build-$(notdir $(CXX))
override CMAKE_FLAGS += -DCMAKE_CXX_COMPILER=$(CXX)
endif
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run test sanitize fuzz bench artefacts checkformat clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program's own targets only: the executable with its bundle (resources, install helper,
# alignment tool). The tests and benchmarks are built by make test and make bench.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target Glarvin
	@$(BUILD)/Glarvin.app/Contents/MacOS/Glarvin

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The whole test suite under AddressSanitizer, LeakSanitizer and UBSan, in its own build folder.
# Leaks inside third-party libraries' own code are listed in scripts/lsan-suppressions.txt.
sanitize:
	@LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt $(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS="-DGLARVIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# Fuzz targets (libFuzzer, clang, AddressSanitizer and UBSan) in build-fuzz/, each run FUZZ_SECONDS
# (default 10 minutes), FUZZ_PARALLEL at a time, with the seed photos of FUZZ_SEEDS (a folder) as
# well when given; fails when any of them finds a crash, a leak, a hang or an out-of-memory. A
# time-out counts only when the input also runs too long on the release build's replay programs.
# Findings are kept in build-fuzz/fuzz/findings/<target>/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_PARALLEL ?= 2
FUZZ_SEEDS ?=
fuzz: configure
	@cmake --build $(BUILD) -j $(JOBS) --target glarvin_fuzz_replays
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DGLARVIN_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target glarvin_fuzzers
	@FUZZ_SEEDS="$(FUZZ_SEEDS)" bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL) $(BUILD)

# Speed and memory beside enfuse (installed here: the benchmark's own package, not the program's).
bench: build
	@bash scripts/bench-setup.sh
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@$(BUILD)/bench/hdr_benchmark $(BENCH_ARGS)

# Renders of the real brackets at three Strengths, for a person to look at: $(BUILD)/artefacts/.
ARTEFACT_SETS = kitchen_70d foyer_5d3
artefacts: bench
	@mkdir -p $(BUILD)/artefacts
	@for set in $(ARTEFACT_SETS); do for strength in 0.5 1.5 2.5; do \
		$(BUILD)/bench/render_photos $$strength $(BUILD)/artefacts/$${set}_$$strength.png \
			tests/data/brackets/$$set/*.jpg || exit 1; \
		echo "$(BUILD)/artefacts/$${set}_$$strength.png"; \
	done; done

# Every tracked C++ file against .clang-format (clang-format 14); changes nothing.
checkformat: setup
	@bash scripts/checkformat.sh

clean:
	rm -rf $(BUILD) build-asan build-clang++ build-fuzz
