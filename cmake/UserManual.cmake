# The user manual: Resources/Manual/User-Manual.ms typeset into User-Manual.pdf with groff's PDF
# output (Debian's groff), and copied into each module bundle as Resources/User-Manual.pdf in the
# folder that holds the module file, where the editor's menu opens it.

set(TAVRIN_MANUAL_SOURCE ${PROJECT_SOURCE_DIR}/Resources/Manual/User-Manual.ms)
set(TAVRIN_MANUAL_PDF ${PROJECT_BINARY_DIR}/manual/User-Manual.pdf)

find_program(TAVRIN_GROFF groff)
if(TAVRIN_GROFF)
    add_custom_command(OUTPUT ${TAVRIN_MANUAL_PDF}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/manual
        COMMAND ${TAVRIN_GROFF} -ms -k -Tpdf ${TAVRIN_MANUAL_SOURCE} > ${TAVRIN_MANUAL_PDF}
        DEPENDS ${TAVRIN_MANUAL_SOURCE}
        COMMENT "Typesetting the user manual"
        VERBATIM)
    add_custom_target(tavrin_user_manual ALL DEPENDS ${TAVRIN_MANUAL_PDF})
else()
    message(WARNING "groff not found: the module bundles are built without User-Manual.pdf")
endif()

# Copies the manual beside the module file of a VST3 target after each build.
function(tavrin_install_user_manual vst3_target)
    if(NOT TARGET tavrin_user_manual)
        return()
    endif()
    add_dependencies(${vst3_target} tavrin_user_manual)
    add_custom_command(TARGET ${vst3_target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${vst3_target}>/Resources"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TAVRIN_MANUAL_PDF}
                "$<TARGET_FILE_DIR:${vst3_target}>/Resources/User-Manual.pdf"
        VERBATIM)
endfunction()
