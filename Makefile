# make test: configure, build and run every test. make demo: run klov on the examples.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test demo format check-format tidy clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The demo runs in a scratch folder: the history file is built from its CSV form, klov
# writes the bulletin there, and klov-view shows it as a caller would see it.
DEMO = $(BUILD)/demo
demo: build
	rm -rf $(DEMO) && mkdir -p $(DEMO)
	cp examples/KLOV.TPL examples/KLOVHEAD.MSG $(DEMO)/
	$(BUILD)/src/klov-hist make examples/OUTBOUND.csv $(DEMO)/OUTBOUND.HIS
	cd $(DEMO) && ../src/klov -D'"OUTBOUND.HIS"' -L'"12"' -P
	@if [ -x $(BUILD)/src/klov-view ]; then $(BUILD)/src/klov-view $(DEMO)/KLOV.MSG; else cat $(DEMO)/KLOV.MSG; fi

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
