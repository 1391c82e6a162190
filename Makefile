# Top-level driver: `make` builds the release programs, `make test` runs every test,
# `make demo` runs a short archiver session, `make install` installs (PREFIX, DESTDIR).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

# No "Entering/Leaving directory" lines, here nor in the make that cmake runs.
MAKEFLAGS += --no-print-directory

.PHONY: all configure programs test demo-kobwex demo readme install uninstall bench fuzz sanitize layers clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKOB_BENCH=OFF $(CMAKE_FLAGS) >/dev/null

# The two programs alone, without the tests.
programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target kobwex kobcolor

# ctest in build folder $(1) with environment $(2), then each skipped test's reason (the
# line after gtest's "Skipped"); ends with ctest's status.
define run_ctest
cd $(1) && $(2) ctest --output-on-failure -j $(JOBS); status=$$?; \
  awk '/^\[ RUN +\] / { name = $$NF } \
       reason && !/^\[/ { print "Skipped " name ": " $$0 } { reason = 0 } \
       / Skipped$$/ { reason = 1 }' Testing/Temporary/LastTest.log 2>/dev/null; \
  exit $$status
endef

# Without GoogleTest the configure step leaves the reason in tests-missing.txt.
test: all
	$(if $(wildcard $(BUILD)/tests-missing.txt),$(error $(file < $(BUILD)/tests-missing.txt)))
	@$(call run_ctest,$(BUILD),)

# The archiver alone, its build reduced to one line (the log in $(BUILD)/demo-build.log).
demo-kobwex: configure
	@printf 'Building $(BUILD)/kobwex ... '; \
	  if cmake --build $(BUILD) -j $(JOBS) --target kobwex >$(BUILD)/demo-build.log 2>&1; \
	  then echo done.; else echo failed:; cat $(BUILD)/demo-build.log; exit 1; fi

# A short scripted session of the archiver on small files the script writes itself.
demo: demo-kobwex
	@echo
	@scripts/demo.sh $(BUILD)/kobwex

# Writes the demo's output into README.md between its two demo marks.
readme: demo-kobwex
	@scripts/demo.sh $(BUILD)/kobwex >$(BUILD)/demo.out
	@awk -v out=$(BUILD)/demo.out \
	  '/^<!-- demo output ends/ { skip = 0 } \
	   !skip { print } \
	   /^<!-- demo output begins/ { print "```"; while ((getline l < out) > 0) print l; print "```"; skip = 1 }' \
	  README.md >$(BUILD)/README.new && mv $(BUILD)/README.new README.md
	@echo "README.md: the demo's output written"

# Both programs into $(DESTDIR)$(PREFIX)/bin, both manual pages into .../share/man/man1,
# the archiver's bash completion into .../share/bash-completion/completions.
INSTALLED = bin/kobwex bin/kobcolor share/man/man1/kobwex.1 share/man/man1/kobcolor.1 \
  share/bash-completion/completions/kobwex
install: programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)/,$(addsuffix ",$(INSTALLED)))

# Every include held against the layer table of docs/architecture.md.
layers:
	@scripts/check_layers.sh

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer; any report fails.
SAN_BUILD ?= build-sanitize
SAN_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g
sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS="$(SAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SAN_FLAGS)" >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	$(if $(wildcard $(SAN_BUILD)/tests-missing.txt),$(error $(file < $(SAN_BUILD)/tests-missing.txt)))
	@$(call run_ctest,$(SAN_BUILD),ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

# libFuzzer harnesses (clang): the seed corpus is made by the engine itself,
# then each harness runs FUZZ_SECONDS (default 60) on one core with its
# scratch files in memory (a tmpfs: the temporary folder or /dev/shm); any
# finding fails the run and leaves its input in $(FUZZ_BUILD)/findings/. The
# harnesses over archive bytes get the dictionary of header bytes. Each
# harness's executions a second are printed (docs/fuzzing.md). Not part of
# `make test`.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_HARNESSES = \
  header_list \
  test_walk \
  extract_all \
  unsqueeze \
  uncrunch \
  uncrunch_plain \
  runlength \
  round_trip \
  update_over \
  delete_over \
  names_walk \
  command_line \
  kobcolor_marker \
  kobcolor_keys \
  kobcolor_theme
# The round trip packs every input four ways and unpacks each: its inputs are
# held to a length that still fills the crunch table with noise.
FUZZ_ROUND_TRIP_MAX_LEN = 12288
FUZZ_WITH_DICT = header_list test_walk extract_all unsqueeze uncrunch uncrunch_plain runlength \
  update_over delete_over
fuzz:
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang: apt-get install -y clang libclang-rt-14-dev"; exit 1; }
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOB_FUZZ=ON \
	  -DKOB_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target make_seeds $(addprefix fuzz_,$(FUZZ_HARNESSES))
	rm -rf $(FUZZ_BUILD)/seeds && $(FUZZ_BUILD)/fuzz/make_seeds $(FUZZ_BUILD)/seeds >/dev/null
	mkdir -p $(addprefix $(FUZZ_BUILD)/seeds/,$(FUZZ_HARNESSES))
	rm -rf $(FUZZ_BUILD)/findings && mkdir -p $(FUZZ_BUILD)/findings
	set -e; b=$$(cd $(FUZZ_BUILD) && pwd); for h in $(FUZZ_HARNESSES); do \
	  mkdir -p $$b/corpus/$$h; \
	  opts=; case " $(FUZZ_WITH_DICT) " in *" $$h "*) opts=-dict=$(CURDIR)/fuzz/header_bytes.dict;; esac; \
	  case $$h in round_trip) opts=-max_len=$(FUZZ_ROUND_TRIP_MAX_LEN);; esac; \
	  echo "fuzz_$$h: $(FUZZ_SECONDS) s"; \
	  $$b/fuzz/fuzz_$$h -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 \
	    -print_final_stats=1 $$opts -artifact_prefix=$$b/findings/$$h- $$b/corpus/$$h $$b/seeds/$$h \
	    $$([ -d $(CURDIR)/fuzz/regressions/$$h ] && echo $(CURDIR)/fuzz/regressions/$$h) \
	    >$$b/fuzz_$$h.log 2>&1 || { tail -40 $$b/fuzz_$$h.log; exit 1; }; \
	  grep -h '^note:' $$b/fuzz_$$h.log | sort -u; \
	  grep -E '^Done [0-9]+ runs' $$b/fuzz_$$h.log; \
	  grep -E '^stat::(average_exec_per_sec|peak_rss_mb)' $$b/fuzz_$$h.log | tr '\n' ' '; echo; \
	done; \
	if [ -n "$$(ls -A $$b/findings)" ]; then echo "findings:"; ls $$b/findings; exit 1; fi

# Side-by-side benchmark against gzip and cp, plus the engine's micro-benchmarks
# (not part of `make test`); the table goes to $(BUILD)/bench/report.txt.
bench:
	@bash bench/check_tools.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKOB_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target kobwex kobcolor kobwex_engine_bench bench_runstat bench_wexgen bench_runs
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
