# make test: install what the tests need, configure, build and run every test.
# make demo: build the three programs and run klov on the examples (needs only g++, cmake and
# make: a compression library that is missing is left out, with a warning). make deb: the
# package. A change of CMAKE_FLAGS configures the build afresh.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build deps programs test demo deb format check-format tidy clean

all: build

# The flags of the last configuration, kept beside the build: when CMAKE_FLAGS differs, the
# cache is made afresh with the new flags (a flag left out no longer holds from the cache).
FLAGS_STAMP = $(BUILD)/.cmake-flags
ifneq ($(wildcard $(FLAGS_STAMP))$(file <$(FLAGS_STAMP)),$(FLAGS_STAMP)$(CMAKE_FLAGS))
$(shell mkdir -p $(BUILD))
$(file >$(FLAGS_STAMP),$(CMAKE_FLAGS))
endif

$(BUILD)/CMakeCache.txt: $(FLAGS_STAMP)
	rm -f $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The Debian packages that the tests need (scripts/install-deps.sh says what it does).
deps:
	bash scripts/install-deps.sh

# Configures again on every run, so that a test tool installed or removed since is noticed;
# after the tests, the skipped ones are listed with their reasons.
test: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@bash tests/support/skipped.sh $(BUILD)

# Only the programs: no test framework is needed.
programs: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target klov klov-hist klov-view

# The demo (scripts/demo.sh says what it shows) runs in a scratch folder, $(BUILD)/demo.
demo: programs
	bash scripts/demo.sh $(BUILD)/src $(BUILD)/demo

# The Debian package klov_<version>_<arch>.deb, in $(BUILD): dpkg-buildpackage -us -uc -b,
# run in a copy of the source tree (scripts/build-deb.sh says more).
deb:
	bash scripts/build-deb.sh $(BUILD)

format:
	clang-format -i $$(git ls-files '*.h' '*.cc')

check-format:
	clang-format --dry-run --Werror $$(git ls-files '*.h' '*.cc')

# The few clang-tidy checks of .clang-tidy. They read the compile commands of a folder of
# their own, configured without link-time optimisation, whose flags clang-tidy does not take.
TIDY_BUILD = $(BUILD)-tidy
tidy:
	cmake -S . -B $(TIDY_BUILD) -DKLOV_LTO=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON $(CMAKE_FLAGS) >/dev/null
	git ls-files 'src/*.cc' | xargs -P $(JOBS) -n 4 clang-tidy -p $(TIDY_BUILD) --quiet

clean:
	rm -rf $(BUILD)
