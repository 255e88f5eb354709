# The two set-up commands of the README (run, test) and a few helpers.
JOBS ?= $(shell nproc)
ROOT := $(CURDIR)
RELEASE := build/release
TESTBUILD := build/test
TSANBUILD := build/tsan
NOBTBUILD := build/nobt
# The test executables `make tsan` runs under ThreadSanitizer, and the seconds
# each may take before it is stopped (a hang fails the run instead of holding it).
TSAN_TIMEOUT ?= 3600
TSAN_TESTS ?= vq_platform_tests vq_scene_tests vq_mapdata_tests vq_routing_tests vq_speech_tests vq_navcon_tests vq_navscreen_tests vq_addressdb_tests vq_traffic_tests vq_shell_app_tests vq_gps_tests vq_dialogs_route_tests vq_dialogs_gps_tests
BENCHBUILD := build/bench
FUZZBUILD := build/fuzz
# Seconds each fuzz target runs in `make fuzz`; FUZZ=name runs that target only.
FUZZ_SECONDS ?= 60
FUZZ ?=
KIT := build/kit
SHOTS := build/shots

.PHONY: run test tsan nobt kit shot bench fuzz bootstrap release clean golden

bootstrap:
	@scripts/bootstrap

$(RELEASE)/build.ninja:
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_TESTS=OFF

release: bootstrap $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

kit: release
	scripts/make_kit $(RELEASE) $(KIT)

run: kit
	@mkdir -p $(SHOTS)
	$(RELEASE)/app/velquor --root $(KIT) --shot $(SHOTS)/run.png

test: bootstrap
	cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVQ_SANITIZE=ON
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
		ctest --output-on-failure -j $(JOBS) --timeout 600 --repeat until-pass:2

# The tests of code that threads share, built and run under ThreadSanitizer
# (a build of its own in build/tsan); a reported race fails the run.
tsan: bootstrap
	cmake -S . -B $(TSANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVQ_TSAN=ON
	cmake --build $(TSANBUILD) -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do \
		echo "== $$t"; \
		TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
			timeout -k 30 $(TSAN_TIMEOUT) $(TSANBUILD)/tests/$$t --gtest_brief=1 || exit 1; \
	done

# The whole tree as on a system without BlueZ (-DVQ_BLUETOOTH=OFF), built and
# tested like `make test` in a build of its own (build/nobt): Bluetooth is
# then "not available" everywhere. `make test` only compiles the Bluetooth
# layer's side without BlueZ.
nobt: bootstrap
	cmake -S . -B $(NOBTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVQ_SANITIZE=ON -DVQ_BLUETOOTH=OFF
	cmake --build $(NOBTBUILD) -j $(JOBS)
	cd $(NOBTBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
		ctest --output-on-failure -j $(JOBS) --timeout 600 --repeat until-pass:2

# Screens reached headless through start-up options and commands, listed in
# data/shots.txt; SHOT_ARGS adds velquor options to every run.
shot: kit
	scripts/make_shots $(RELEASE)/app/velquor $(KIT) $(SHOTS) $(SHOT_ARGS)

# Writes the map frames' reference pictures (tests/data/frames/) anew from the
# test build: after a deliberate change of the frames, look at the shots in
# build/test/scene_shots/frame_*.png first.
golden: bootstrap
	cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVQ_SANITIZE=ON
	cmake --build $(TESTBUILD) -j $(JOBS) --target vq_scene_tests
	VQ_UPDATE_GOLDEN=1 $(TESTBUILD)/tests/vq_scene_tests --gtest_filter='MapFrameGolden*'

# Every benchmark links with link-time optimisation, whose code generation
# runs JOBS processes per link (ninja gives it no job server).
bench: bootstrap
	cmake -S . -B $(BENCHBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_TESTS=OFF -DVQ_BENCH=ON \
		-DCMAKE_EXE_LINKER_FLAGS=-flto=$(JOBS)
	cmake --build $(BENCHBUILD) -j $(JOBS)
	@for b in $(BENCHBUILD)/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b" --benchmark_min_time=0.2 || true; done

# Coverage-guided fuzzing with libFuzzer (clang), apart from `make test`: every
# library instrumented, each fuzz target run FUZZ_SECONDS on fuzz/corpus/<name>
# (its seeds, and what earlier runs found in found/). FUZZ_MERGE=1 merges the
# finds that add coverage into the seeds; crashes land in build/fuzz/crashes/.
fuzz:
	@scripts/bootstrap fuzz
	cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_TESTS=OFF -DVQ_LIBFUZZER=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz_all
	scripts/run_fuzz $(FUZZBUILD)/fuzz $(FUZZBUILD)/crashes $(FUZZ_SECONDS) $(FUZZ)

clean:
	rm -rf build
