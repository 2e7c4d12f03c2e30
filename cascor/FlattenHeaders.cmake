# Copies the public headers into one folder (OUTPUT_DIR), turning the source
# tree's include lines ("platform/kiron/KRTypes.h") into plain names
# ("KRTypes.h"), so that the installed headers find each other beside them.
# Run as: cmake -DOUTPUT_DIR=... -DSOURCE_DIR=... -DHEADERS=a.h,b.h -P FlattenHeaders.cmake
string(REPLACE "," ";" HEADERS "${HEADERS}")
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(header IN LISTS HEADERS)
  file(READ ${SOURCE_DIR}/${header} text)
  string(REGEX REPLACE "#include \"(platform/kiron|platform/orvkit|engine|cascor)/([A-Za-z0-9_]+\\.h)\""
                       "#include \"\\2\"" text "${text}")
  get_filename_component(name ${header} NAME)
  file(WRITE ${OUTPUT_DIR}/${name}.tmp "${text}")
  file(COPY_FILE ${OUTPUT_DIR}/${name}.tmp ${OUTPUT_DIR}/${name} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT_DIR}/${name}.tmp)
endforeach()
