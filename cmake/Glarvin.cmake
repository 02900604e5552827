# Helpers that keep every layer's CMakeLists.txt to a line or two.
#
#   glarvin_layer(<name> [LIBS <targets>...])
#     One static library glarvin_<name> from every .cpp/.h in src/<name>/. Sources include each
#     other as "<layer>/<file>.h"; the build's facts (version, identifier, site, install places)
#     come from the generated "framework/buildfacts.h".
#
#   glarvin_tests(<name> [GUI] [ARTEFACTS <gtest patterns>...] [LIBS <targets>...])
#     One GoogleTest binary glarvin_<name>_tests from every .cpp in tests/<name>/. Each of its tests
#     is one ctest entry of its own (listed from the binary when ctest runs, so a new test needs no
#     re-configure), labelled with the layer: `ctest -L imaging` runs one layer, `ctest -j` spreads
#     the tests over the cores and a failure names the test. GUI gives the test main a QApplication
#     (offscreen) instead of a QGuiApplication. The tests ARTEFACTS names (KitGallery.* Offer.Shot*)
#     leave pictures in build/artefacts/ (testenv::artefactFolder) and carry the label `artefacts`
#     as well: `ctest -L artefacts` renders them all.

include(GoogleTest)

function(glarvin_layer name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/src/${name}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${name}/*.h")
    if(NOT sources)
        return()
    endif()
    add_library(glarvin_${name} STATIC ${sources})
    # The generated folder holds framework/buildfacts.h.
    target_include_directories(glarvin_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src"
        "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(glarvin_${name} PUBLIC ${ARG_LIBS})
endfunction()

function(glarvin_tests name)
    cmake_parse_arguments(ARG "GUI" "" "ARTEFACTS;LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp" "${CMAKE_SOURCE_DIR}/tests/${name}/*.h")
    if(NOT sources)
        return()
    endif()
    set(target glarvin_${name}_tests)
    add_executable(${target} ${sources})
    if(ARG_GUI)
        set(main glarvin_testmain_gui)
    else()
        set(main glarvin_testmain)
    endif()
    target_link_libraries(${target} PRIVATE ${main} ${ARG_LIBS})
    # GLARVIN_ARTEFACT_TEST tells testenv::artefactFolder whether the test is named under ARTEFACTS.
    set(discover DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
    set(properties LABELS ${name} TIMEOUT 600 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    if(NOT ARG_ARTEFACTS)
        gtest_discover_tests(${target} ${discover}
            PROPERTIES ${properties} ENVIRONMENT_MODIFICATION GLARVIN_ARTEFACT_TEST=set:0)
        return()
    endif()
    list(JOIN ARG_ARTEFACTS ":" artefacts)
    gtest_discover_tests(${target} ${discover} TEST_FILTER "-${artefacts}"
        PROPERTIES ${properties} ENVIRONMENT_MODIFICATION GLARVIN_ARTEFACT_TEST=set:0)
    gtest_discover_tests(${target} ${discover} TEST_FILTER "${artefacts}"
        TEST_LIST ${target}_artefacts
        PROPERTIES ${properties} ENVIRONMENT_MODIFICATION GLARVIN_ARTEFACT_TEST=set:1)
    # The discovered tests' properties cannot carry a list, so their second label is added by a
    # script ctest runs once they are listed.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_artefacts.cmake")
    file(WRITE "${script}" "foreach(test IN LISTS ${target}_artefacts)\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${name};artefacts\")\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
