# The framework is compiled once into a static library per configuration and shared by every
# target that needs it: the two plug-in modules and the plug-in unit tests use
# tavrin_juce_plugin, the test host and the host-level tests use tavrin_juce_host (the same
# modules with VST3 hosting switched on). Each plug-in module then compiles only its own VST3
# client wrapper on top.

if(WIN32)
    # zlib from Debian's MinGW package, PNG and JPEG through a layer of our own, exp, log and pow
    # from the Windows C runtime (TavrinWindows.cmake).
    include(${CMAKE_CURRENT_LIST_DIR}/TavrinWindows.cmake)
    set(TAVRIN_SYSTEM_LIBRARIES tavrin_windows_compat)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TAVRIN_SYS REQUIRED IMPORTED_TARGET zlib libpng libjpeg freetype2 fontconfig)
    set(TAVRIN_SYSTEM_LIBRARIES PkgConfig::TAVRIN_SYS)
endif()

set(TAVRIN_JUCE_COMMON_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

function(tavrin_add_juce_library name)
    cmake_parse_arguments(ARG "" "STANDALONE" "DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE
            juce::juce_core
            juce::juce_events
            juce::juce_data_structures
            juce::juce_graphics
            juce::juce_gui_basics
            juce::juce_gui_extra
            juce::juce_audio_basics
            juce::juce_audio_formats
            juce::juce_audio_processors
            juce::juce_dsp
        PUBLIC
            juce::juce_recommended_config_flags
            ${TAVRIN_SYSTEM_LIBRARIES})
    # JUCE_STANDALONE_APPLICATION stays private: the plug-in modules define it themselves.
    target_compile_definitions(${name}
        PRIVATE JUCE_STANDALONE_APPLICATION=${ARG_STANDALONE}
        PUBLIC ${TAVRIN_JUCE_COMMON_DEFINITIONS} ${ARG_DEFINITIONS}
        INTERFACE $<FILTER:$<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_STANDALONE_APPLICATION>)
    target_include_directories(${name}
        INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

tavrin_add_juce_library(tavrin_juce_plugin
    STANDALONE 0
    DEFINITIONS
        JUCE_PLUGINHOST_VST3=0)

tavrin_add_juce_library(tavrin_juce_host
    STANDALONE 1
    DEFINITIONS
        JUCE_PLUGINHOST_VST3=1)
