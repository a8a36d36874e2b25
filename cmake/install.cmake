# Where each build's files go, relative to the install prefix, so that hosts
# find them without configuration: /usr/lib/lxvst and /usr/local/lib/lxvst
# are on the default search path of Linux VST hosts, /usr/lib/lv2 and
# /usr/local/lib/lv2 on that of LV2 hosts. The folders are not
# multiarch-qualified: hosts look in these exact paths.
#
#   cmake --install build/native --prefix /usr/local
#   DESTDIR=/tmp/stage cmake --install build/arm64 --prefix /usr
#
# tools/make-deb.sh packages what these rules install.
set(ORVEL9_LXVST_DIR lib/lxvst)
set(ORVEL9_LV2_DIR lib/lv2)
set(ORVEL9_DOC_DIR share/doc/orvel9)
set(ORVEL9_MAN_DIR share/man/man1)

install(TARGETS orvel9 LIBRARY DESTINATION ${ORVEL9_LXVST_DIR} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The LV2 bundle: its Turtle and its module, in a folder of its own.
install(FILES ${ORVEL9_LV2_BUNDLE_DIR}/manifest.ttl ${ORVEL9_LV2_BUNDLE_DIR}/orvel9.ttl ${ORVEL9_LV2_BUNDLE_DIR}/presets.ttl
  DESTINATION ${ORVEL9_LV2_DIR}/orvel9.lv2)
install(TARGETS orvel9_lv2 LIBRARY DESTINATION ${ORVEL9_LV2_DIR}/orvel9.lv2 PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS orvel9-render RUNTIME DESTINATION bin)

# The manual page, compressed as Debian installs manual pages (-n: no name
# or time stamp, so every build gives the same bytes).
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/orvel9-render.1.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/render/orvel9-render.1 > ${CMAKE_BINARY_DIR}/orvel9-render.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/render/orvel9-render.1
  VERBATIM)
add_custom_target(orvel9_manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/orvel9-render.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/orvel9-render.1.gz DESTINATION ${ORVEL9_MAN_DIR})

# The README and the pages and pictures it links, laid out as in the
# source tree, so every relative link of the installed pages resolves.
install(FILES README.md DESTINATION ${ORVEL9_DOC_DIR})
file(GLOB ORVEL9_DOC_PAGES ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${ORVEL9_DOC_PAGES} DESTINATION ${ORVEL9_DOC_DIR}/docs)
install(DIRECTORY docs/images DESTINATION ${ORVEL9_DOC_DIR}/docs FILES_MATCHING PATTERN "*.png")
install(FILES packaging/copyright DESTINATION ${ORVEL9_DOC_DIR})

# What tools/make-deb.sh needs to know about this build: the Debian
# architecture, the version (from the plug-in's own version number), and
# the binutils of the target.
file(STRINGS ${PROJECT_SOURCE_DIR}/framework/plugin.h ORVEL9_VERSION_LINE REGEX "int32_t version = [0-9]+;")
string(REGEX REPLACE ".*version = ([0-9]+).*" "\\1" ORVEL9_PLUGIN_VERSION "${ORVEL9_VERSION_LINE}")
if(NOT ORVEL9_PLUGIN_VERSION MATCHES "^[0-9]+$")
  message(FATAL_ERROR "cannot read the plug-in's version from framework/plugin.h")
endif()
# VST version numbers count major * 1000 + minor * 100 + release * 10 + build.
math(EXPR ORVEL9_V_MAJOR "${ORVEL9_PLUGIN_VERSION} / 1000")
math(EXPR ORVEL9_V_MINOR "(${ORVEL9_PLUGIN_VERSION} % 1000) / 100")
math(EXPR ORVEL9_V_RELEASE "(${ORVEL9_PLUGIN_VERSION} % 100) / 10")
math(EXPR ORVEL9_V_BUILD "${ORVEL9_PLUGIN_VERSION} % 10")
set(ORVEL9_PACKAGE_VERSION "${ORVEL9_V_MAJOR}.${ORVEL9_V_MINOR}.${ORVEL9_V_RELEASE}")
if(NOT ORVEL9_V_BUILD EQUAL 0)
  string(APPEND ORVEL9_PACKAGE_VERSION ".${ORVEL9_V_BUILD}")
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(ORVEL9_DEB_ARCH amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(ORVEL9_DEB_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(ORVEL9_DEB_ARCH armhf)
else()
  set(ORVEL9_DEB_ARCH unknown)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/packaging.env
  "ORVEL9_DEB_ARCH=${ORVEL9_DEB_ARCH}\n"
  "ORVEL9_PACKAGE_VERSION=${ORVEL9_PACKAGE_VERSION}\n"
  "ORVEL9_PLUGIN_VERSION=${ORVEL9_PLUGIN_VERSION}\n")
