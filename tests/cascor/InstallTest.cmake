# The installed library as a host sees it. Run as
#   cmake -DSTEP=install|headers|example -DBUILD_DIR=... -DPREFIX=... -DWORK=...
#         -DLIBDIR=lib -DGENERATOR=Ninja -DMAKE_PROGRAM=... -DSOURCE_DIR=... -DC_COMPILER=... -DCXX_COMPILER=... -DPKG_CONFIG=...
#         [-DHOST_FLAGS=... -DHOST_LINK_FLAGS=...] -P InstallTest.cmake
# HOST_FLAGS and HOST_LINK_FLAGS go to every host compiled and linked against
# the prefix (the sanitizer options, when the library was built with them).
# install: installs the build into PREFIX and checks the files a host needs.
# headers: every installed header compiles alone as C11 and as C++17, warnings as errors.
# example: examples/host-c, copied out of the source tree, is built against PREFIX
#          with its CMake package and with one pkg-config line; both builds and the
#          installed cascor-render render examples/negative.json onto
#          examples/ramp.png, and the three images must have the same pixels.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(libdir ${PREFIX}/${LIBDIR})
if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
  foreach(f ${LIBDIR}/libcascor.so ${LIBDIR}/libcascor.so.2 ${LIBDIR}/libcascor.so.2.747 include/cascor/CascorC.h
            include/cascor/CascorCExtensions.h include/cascor/KRTypes.h ${LIBDIR}/pkgconfig/cascor.pc
            ${LIBDIR}/cmake/Cascor/CascorConfig.cmake ${LIBDIR}/cmake/Cascor/CascorConfigVersion.cmake
            ${LIBDIR}/cmake/Cascor/CascorTargets.cmake share/cascor bin/cascor-render)
    if(NOT EXISTS ${PREFIX}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  if(NOT IS_SYMLINK ${libdir}/libcascor.so.2)
    message(FATAL_ERROR "${LIBDIR}/libcascor.so.2 is not the SONAME link")
  endif()
  run(objdump -p ${libdir}/libcascor.so.2.747)
  if(NOT run_output MATCHES "SONAME +libcascor\\.so\\.2\n")
    message(FATAL_ERROR "libcascor.so.2.747 has no SONAME libcascor.so.2")
  endif()
  # Nothing installed may include from the source tree's folders.
  file(GLOB headers ${PREFIX}/include/cascor/*.h)
  foreach(h IN LISTS headers)
    file(STRINGS ${h} bad REGEX "#include \"(platform|engine|cascor|nodes)/")
    if(bad)
      message(FATAL_ERROR "${h} includes a source-tree path: ${bad}")
    endif()
  endforeach()

elseif(STEP STREQUAL "headers")
  file(REMOVE_RECURSE ${WORK}/headers)
  file(MAKE_DIRECTORY ${WORK}/headers)
  file(GLOB headers RELATIVE ${PREFIX}/include/cascor ${PREFIX}/include/cascor/*.h)
  list(LENGTH headers count)
  if(count LESS 20)
    message(FATAL_ERROR "only ${count} headers installed")
  endif()
  foreach(h IN LISTS headers)
    file(WRITE ${WORK}/headers/one.c "#include <cascor/${h}>\n")
    run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror -pedantic -fsyntax-only -I${PREFIX}/include ${WORK}/headers/one.c)
    file(WRITE ${WORK}/headers/one.cpp "#include <cascor/${h}>\n")
    run(${CXX_COMPILER} -std=c++17 -Wall -Wextra -Werror -pedantic -fsyntax-only -I${PREFIX}/include
        ${WORK}/headers/one.cpp)
  endforeach()
  message(STATUS "${count} headers compile as C11 and C++17")

elseif(STEP STREQUAL "example")
  set(src ${WORK}/host-c)
  file(REMOVE_RECURSE ${WORK}/example ${src})
  file(MAKE_DIRECTORY ${WORK}/example)
  file(COPY ${SOURCE_DIR}/examples/host-c/ DESTINATION ${src})

  # With the CMake package.
  # The build's own generator, so the test needs no other build tool.
  run(${CMAKE_COMMAND} -S ${src} -B ${WORK}/example/cmake-build -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
      -DCMAKE_PREFIX_PATH=${PREFIX}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS=${HOST_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${HOST_LINK_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK}/example/cmake-build)

  # With pkg-config, in one line.
  set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs cascor)
  separate_arguments(flags UNIX_COMMAND "${run_output} ${HOST_FLAGS} ${HOST_LINK_FLAGS}")
  run(${C_COMPILER} ${src}/host.c ${flags} -o ${WORK}/example/host-pkg-config)
  run(${C_COMPILER} ${SOURCE_DIR}/tests/cascor/InstalledCheck.c ${flags} -o ${WORK}/example/installed-check)

  # The installed library finds its resources without being told.
  unset(ENV{CASCOR_RESOURCES})
  run(${WORK}/example/installed-check resources)
  string(STRIP "${run_output}" found)
  file(REAL_PATH ${PREFIX}/share/cascor expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "the installed library looks for its resources in '${found}', not '${expected}'")
  endif()

  set(effect ${SOURCE_DIR}/examples/negative.json)
  set(image ${SOURCE_DIR}/examples/ramp.png)
  run(${PREFIX}/bin/cascor-render ${effect} -i ${image} -o ${WORK}/example/cascor-render.png)
  run(${WORK}/example/cmake-build/host ${effect} ${image} ${WORK}/example/host-cmake.png)
  run(${WORK}/example/host-pkg-config ${effect} ${image} ${WORK}/example/host-pkg-config.png)
  run(${WORK}/example/installed-check compare ${WORK}/example/cascor-render.png ${WORK}/example/host-cmake.png)
  run(${WORK}/example/installed-check compare ${WORK}/example/cascor-render.png ${WORK}/example/host-pkg-config.png)
  # A document, too.
  run(${PREFIX}/bin/cascor-render ${effect} --save ${WORK}/example/negative.cascor)
  run(${WORK}/example/host-pkg-config ${WORK}/example/negative.cascor ${image} ${WORK}/example/from-document.png)
  run(${WORK}/example/installed-check compare ${WORK}/example/cascor-render.png ${WORK}/example/from-document.png)
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
