# Top-level driver: `make` builds the release programs, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all configure test demo bench fuzz sanitize clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKOB_BENCH=OFF $(CMAKE_FLAGS) >/dev/null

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

# libFuzzer harnesses (clang): the seed corpus is made by the engine itself,
# then each harness runs FUZZ_SECONDS (default 60); any finding fails the run
# and leaves its input in $(FUZZ_BUILD)/findings/. Not part of `make test`.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_HARNESSES = header_list test_walk extract_all unsqueeze uncrunch uncrunch_plain runlength round_trip
fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOB_FUZZ=ON \
	  -DKOB_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target make_seeds $(addprefix fuzz_,$(FUZZ_HARNESSES))
	rm -rf $(FUZZ_BUILD)/seeds && $(FUZZ_BUILD)/fuzz/make_seeds $(FUZZ_BUILD)/seeds >/dev/null
	mkdir -p $(FUZZ_BUILD)/findings
	set -e; b=$$(cd $(FUZZ_BUILD) && pwd); for h in $(FUZZ_HARNESSES); do \
	  mkdir -p $$b/corpus/$$h; \
	  echo "fuzz_$$h: $(FUZZ_SECONDS) s"; \
	  $$b/fuzz/fuzz_$$h -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 \
	    -artifact_prefix=$$b/findings/$$h- $$b/corpus/$$h $$b/seeds/$$h \
	    $$([ -d $(CURDIR)/fuzz/regressions/$$h ] && echo $(CURDIR)/fuzz/regressions/$$h) \
	    >$$b/fuzz_$$h.log 2>&1 || { tail -40 $$b/fuzz_$$h.log; exit 1; }; \
	  grep -E '^Done [0-9]+ runs' $$b/fuzz_$$h.log; \
	done

# Side-by-side benchmark against gzip and cp, plus the engine's micro-benchmarks
# (not part of `make test`); the table goes to $(BUILD)/bench/report.txt.
bench:
	@bash bench/check_tools.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKOB_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target kobwex kobwex_engine_bench bench_runstat bench_wexgen bench_runs
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
