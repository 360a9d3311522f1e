# Benchmarks are their own targets so the tests stay fast; none of them is a test.
file(GLOB CZ_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
foreach(bench_source IN LISTS CZ_BENCH_SOURCES)
  get_filename_component(bench_name "${bench_source}" NAME_WE)
  add_executable(${bench_name} "${bench_source}")
  cz_use_shared_code(${bench_name})
  target_include_directories(${bench_name} PRIVATE "${CMAKE_SOURCE_DIR}/tests") # the tests' helpers
  target_compile_definitions(${bench_name} PRIVATE CZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endforeach()
