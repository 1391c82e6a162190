# Top-level driver: `make` builds the release programs, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all configure test demo bench fuzz sanitize clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A short scripted session of the archiver on the repository's own files.
demo: all
	scripts/demo.sh $(BUILD)/kobwex

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer; any report fails.
SAN_BUILD ?= build-sanitize
SAN_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g
sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS="$(SAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SAN_FLAGS)" >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# Side-by-side benchmark against gzip and cp, plus the engine's micro-benchmarks
# (not part of `make test`); the table goes to $(BUILD)/bench/report.txt.
bench:
	@[ -e /usr/include/benchmark/benchmark.h ] || { echo "make bench: installing libbenchmark-dev"; \
	  apt-get install -y -qq libbenchmark-dev || { apt-get update -qq && apt-get install -y -qq libbenchmark-dev; }; }
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKOB_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target kobwex kobwex_engine_bench bench_runstat bench_wexgen
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
