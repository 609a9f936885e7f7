# The two commands of the README: `make run` and `make test`. Each installs what is
# missing, configures, builds and then runs.
JOBS        ?= $(shell nproc)
RUN_DIR     := build/run
TEST_DIR    := build/test
BENCH_DIR   := build/bench
FUZZ_DIR    := build/fuzz
DATA_DIR    ?=
SETTINGS    ?=

.PHONY: run test bench fuzz deps clean server

deps:
	@scripts/ensure-deps.sh

run: deps
	@cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF >/dev/null
	@cmake --build $(RUN_DIR) -j $(JOBS) --target velmora velmora-accounts App
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then \
	  echo "velmora: no display found; run it under a virtual display: xvfb-run -a make run"; exit 1; fi
	$(RUN_DIR)/bin/velmora $(if $(SETTINGS),--settings $(SETTINGS)) $(if $(DATA_DIR),--data-dir $(DATA_DIR))

test: deps
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)
	@cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

# A private PostgreSQL and one velmora-server on the loopback address; prints the
# settings a desktop needs to use them.
server: deps
	@cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF >/dev/null
	@cmake --build $(RUN_DIR) -j $(JOBS) --target velmora-server velmora-accounts
	@scripts/run-server.sh $(RUN_DIR)/bin/velmora-server $(RUN_DIR)/bin/velmora-accounts

bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bin/bench_*; do [ -x "$$b" ] && QT_QPA_PLATFORM=offscreen "$$b" || exit 1; done

fuzz:
	@scripts/ensure-deps.sh clang libclang-rt-14-dev
	@CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF -DVELMORA_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	@for f in $(FUZZ_DIR)/bin/fuzz_*; do [ -x "$$f" ] && QT_QPA_PLATFORM=offscreen "$$f" -max_total_time=$${FUZZ_SECONDS:-30} || exit 1; done

clean:
	rm -rf build
