# The sample KOB executable for trying KOBCOLOR: `make` writes build/KOB.EXE, a file of our
# own bytes with the colour matrix in it. The generator is a build tool, not part of the
# installer: the core library's source glob leaves the sample folder out.
add_executable(kobcolor_make_sample ${CMAKE_SOURCE_DIR}/color_installer/sample/make_sample.cpp)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/KOB.EXE
  COMMAND kobcolor_make_sample ${CMAKE_BINARY_DIR}/KOB.EXE
  DEPENDS kobcolor_make_sample
  COMMENT "Writing the sample KOB.EXE")
add_custom_target(kobcolor_sample ALL DEPENDS ${CMAKE_BINARY_DIR}/KOB.EXE)
