# make test: install what the tests need, configure, build and run every test.
# make demo: build the three programs and run klov on the examples. make deb: the package.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build deps programs test demo deb format check-format tidy clean

all: build

$(BUILD)/CMakeCache.txt:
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

# The demo runs in a scratch folder: the history file is built from its CSV form, klov
# writes the bulletin of the last calls there, and klov-view shows it as a caller would see
# it; then the same for the per-link bulletin, from the history that klov-hist totals makes.
# Ctrl-C at a [more] prompt ends klov-view with exit code 255, which ends the demo as a key
# would.
# Last comes the graph of the sessions per hour of the day, from klov-hist totals --by hour.
DEMO = $(BUILD)/demo
demo: programs
	rm -rf $(DEMO) && mkdir -p $(DEMO)
	cp examples/KLOV.TPL examples/KLOVHEAD.MSG $(DEMO)/
	$(BUILD)/src/klov-hist make examples/OUTBOUND.csv $(DEMO)/OUTBOUND.HIS
	cd $(DEMO) && ../src/klov -DOUTBOUND.HIS -L12 -P
	@if [ -x $(BUILD)/src/klov-view ]; then \
	  $(BUILD)/src/klov-view $(DEMO)/KLOV.MSG || [ $$? -eq 255 ]; \
	else cat $(DEMO)/KLOV.MSG; fi
	cp examples/TOTALS.TPL examples/TOTHEAD.MSG $(DEMO)/
	$(BUILD)/src/klov-hist totals $(DEMO)/OUTBOUND.HIS $(DEMO)/LINKS.HIS
	cd $(DEMO) && ../src/klov -DLINKS.HIS -TTOTALS.TPL -HTOTHEAD.MSG -OLINKS.MSG -A -C
	@if [ -x $(BUILD)/src/klov-view ]; then \
	  $(BUILD)/src/klov-view $(DEMO)/LINKS.MSG || [ $$? -eq 255 ]; \
	else cat $(DEMO)/LINKS.MSG; fi
	cp examples/HOURS.TPL examples/HOURHEAD.MSG $(DEMO)/
	$(BUILD)/src/klov-hist totals --by hour $(DEMO)/OUTBOUND.HIS $(DEMO)/HOURS.HIS
	cd $(DEMO) && ../src/klov -DHOURS.HIS -THOURS.TPL -HHOURHEAD.MSG -OHOURS.MSG -A -C
	@if [ -x $(BUILD)/src/klov-view ]; then \
	  $(BUILD)/src/klov-view $(DEMO)/HOURS.MSG || [ $$? -eq 255 ]; \
	else cat $(DEMO)/HOURS.MSG; fi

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
