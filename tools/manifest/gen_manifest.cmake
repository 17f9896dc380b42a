# Lays out the library beside the executable and writes its manifest.
#   cmake -DSRC=<source Lib> -DDST=<build Lib> -DOUT=<manifest .cpp> -P gen_manifest.cmake
# DST becomes a fresh copy of SRC (without __pycache__ directories and .pyc
# files); the manifest lists every file of the copy, sorted by path, with
# the SHA-256 of its bytes. The .cpp is rewritten only when its text changes.
file(REMOVE_RECURSE "${DST}")
file(MAKE_DIRECTORY "${DST}")
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}"
       PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE)
endif()
file(GLOB_RECURSE files RELATIVE "${DST}" "${DST}/*")
list(SORT files)
list(LENGTH files count)
set(rows "")
foreach(f ${files})
  file(SHA256 "${DST}/${f}" digest)
  string(REPLACE "\\" "\\\\" esc "${f}")
  string(REPLACE "\"" "\\\"" esc "${esc}")
  string(APPEND rows "    {\"${esc}\", \"${digest}\"},\n")
endforeach()
if(count EQUAL 0)
  set(body "std::span<const StdlibManifestRow> shipped_stdlib_manifest() { return {}; }\n")
else()
  set(body "namespace {\nconst StdlibManifestRow kRows[${count}] = {\n${rows}};\n}  // namespace\n\nstd::span<const StdlibManifestRow> shipped_stdlib_manifest() { return kRows; }\n")
endif()
set(text "// Generated at build time from the shipped Lib/ (${count} files): do not edit.\n#include \"runtime/lifecycle/stdlib_check.h\"\n\nnamespace dz {\n\n${body}\n}  // namespace dz\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
