# Writes the Debian package's changelog (debian/changelog in the build folder, installed as
# changelog.Debian): one entry for the package of this version, dated by the release's line
# "## VERSION - YYYY-MM-DD" in CHANGELOG.md, so that the package builds the same bytes on any
# day. Sets IHEX2SIM_DEBIAN_CHANGELOG to the file written and IHEX2SIM_DEBIAN_REVISION to the
# package revision.
set(IHEX2SIM_DEBIAN_REVISION 1)

file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md release_line
  REGEX "^## ${PROJECT_VERSION} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT release_line)
  message(FATAL_ERROR "CHANGELOG.md has no line \"## ${PROJECT_VERSION} - YYYY-MM-DD\" for this version")
endif()
string(REGEX MATCH "([0-9]+)-([0-9]+)-([0-9]+)$" release_date "${release_line}")
math(EXPR year "${CMAKE_MATCH_1}")
math(EXPR month "${CMAKE_MATCH_2}")
math(EXPR day "${CMAKE_MATCH_3}")

# The day of the week, by Sakamoto's method (0 is Sunday).
set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR month_index "${month} - 1")
list(GET month_offsets ${month_index} month_offset)
set(weekday_year ${year})
if(month LESS 3)
  math(EXPR weekday_year "${year} - 1")
endif()
math(EXPR weekday
  "(${weekday_year} + ${weekday_year} / 4 - ${weekday_year} / 100 + ${weekday_year} / 400 + ${month_offset} + ${day}) % 7")
set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET weekday_names ${weekday} weekday_name)
list(GET month_names ${month_index} month_name)
if(day LESS 10)
  set(day "0${day}")
endif()

# Not changelog.Debian in the build folder: that is where the gzipped copy is made, and gzip
# removes what it compresses.
set(IHEX2SIM_DEBIAN_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
# Placeholders only: a value (the maintainer's address) is not read again for more.
file(CONFIGURE OUTPUT ${IHEX2SIM_DEBIAN_CHANGELOG} CONTENT [[
ihex2sim (@PROJECT_VERSION@-@IHEX2SIM_DEBIAN_REVISION@) unstable; urgency=medium

  * Package of the release @PROJECT_VERSION@; its changes are in changelog.gz.

 -- @IHEX2SIM_PACKAGE_MAINTAINER@  @weekday_name@, @day@ @month_name@ @year@ 00:00:00 +0000
]] @ONLY)
