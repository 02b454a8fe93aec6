# libzstd (Debian: libzstd-dev), as the imported target KlovZstd::KlovZstd. Debian 12's
# package has no CMake config of its own that every release ships, so it is found by hand.
find_library(KlovZstd_LIBRARY NAMES zstd)
find_path(KlovZstd_INCLUDE_DIR zstd.h)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(KlovZstd REQUIRED_VARS KlovZstd_LIBRARY KlovZstd_INCLUDE_DIR)
if(KlovZstd_FOUND AND NOT TARGET KlovZstd::KlovZstd)
  add_library(KlovZstd::KlovZstd UNKNOWN IMPORTED)
  set_target_properties(KlovZstd::KlovZstd PROPERTIES IMPORTED_LOCATION "${KlovZstd_LIBRARY}"
                                                      INTERFACE_INCLUDE_DIRECTORIES "${KlovZstd_INCLUDE_DIR}")
endif()
