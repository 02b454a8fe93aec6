# The libraries that klov-hist import unpacks gzip, bzip2, xz and zstd sources with (Debian:
# zlib1g-dev, libbz2-dev, liblzma-dev, libzstd-dev), on one interface target. Each is
# optional: without it the programs still build (klov and klov-view need none of them), and
# klov-hist refuses a source of that packing with a message that names the package. zlib
# also reads ZIP nodelists. Where the programs are linked as a static PIE, the libraries'
# static archives are taken, which need no other library.
if(klov_static_pie)
  set(klov_saved_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(ZLIB)
find_package(BZip2)
find_package(LibLZMA)
find_package(KlovZstd)
if(klov_static_pie)
  set(CMAKE_FIND_LIBRARY_SUFFIXES ${klov_saved_suffixes})
endif()
add_library(klov_unpacking INTERFACE)
set(klov_unpacking_missing)
foreach(packing IN ITEMS "ZLIB|ZLIB::ZLIB|GZIP|gzip and ZIP|zlib1g-dev"
                         "BZIP2|BZip2::BZip2|BZIP2|bzip2|libbz2-dev"
                         "LIBLZMA|LibLZMA::LibLZMA|XZ|xz|liblzma-dev"
                         "KLOVZSTD|KlovZstd::KlovZstd|ZSTD|zstd|libzstd-dev")
  string(REPLACE "|" ";" fields "${packing}")
  list(GET fields 0 found)
  list(GET fields 1 target)
  list(GET fields 2 macro)
  list(GET fields 3 what)
  list(GET fields 4 package)
  if(${found}_FOUND)
    target_link_libraries(klov_unpacking INTERFACE ${target})
    target_compile_definitions(klov_unpacking INTERFACE KLOV_HAVE_${macro}=1)
  else()
    list(APPEND klov_unpacking_missing "${what} (${package})")
  endif()
endforeach()
if(klov_unpacking_missing)
  string(REPLACE ";" ", " klov_unpacking_missing "${klov_unpacking_missing}")
  message(WARNING "klov-hist is built without the libraries for ${klov_unpacking_missing}: "
                  "it refuses such sources with a message. `make deps` installs them.")
endif()
