# Stages the sample game as a game folder that the engine starts in:
#   <build>/sample/              the start and tool folder ("Temp" made there)
#   <build>/sample/Pack/         the project folder
#   <build>/sample/Pack/default/ the data: Sample/Data/ and the preference
#                                files made from Sample/Prefs/ by proptool
# Target sample_stage (part of every full build); ./play.sh runs it.
set(SAMPLE_STAGE_DIR ${CMAKE_BINARY_DIR}/sample)
set(SAMPLE_DATA_STAGE ${SAMPLE_STAGE_DIR}/Pack/default)
file(GLOB SAMPLE_DATA_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Data/*)
file(GLOB SAMPLE_PREF_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Prefs/*.txt)

set(SAMPLE_STAGED_FILES)
foreach(source ${SAMPLE_DATA_SOURCES})
  get_filename_component(name ${source} NAME)
  add_custom_command(
    OUTPUT ${SAMPLE_DATA_STAGE}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_DATA_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${SAMPLE_DATA_STAGE}/${name}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND SAMPLE_STAGED_FILES ${SAMPLE_DATA_STAGE}/${name})
endforeach()
foreach(source ${SAMPLE_PREF_SOURCES})
  get_filename_component(stem ${source} NAME_WE)
  add_custom_command(
    OUTPUT ${SAMPLE_DATA_STAGE}/${stem}.prop
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_DATA_STAGE}
    COMMAND proptool ${source} ${SAMPLE_DATA_STAGE}/${stem}.prop
    DEPENDS proptool ${source}
    VERBATIM)
  list(APPEND SAMPLE_STAGED_FILES ${SAMPLE_DATA_STAGE}/${stem}.prop)
endforeach()
add_custom_target(sample_stage ALL DEPENDS ${SAMPLE_STAGED_FILES})
