# Compiles refused_models.cpp once per case (-fsyntax-only, with the build's
# compiler and instruction flags) and requires: case 0 compiles; every other
# case fails with its trait's message and its model's name in the
# compiler's output.
#
#   cmake -DCXX=... -DFLAGS="a;b" -DSOURCE_DIR=... -DFILE=... -P check_refused.cmake

# case | model | the message's start
set(cases
  "1|CoupledFollowsInput|ModelTraits::post: PostStage::kFollowsInput needs the envelope"
  "2|SegmentsFollowInput|ModelTraits::post: PostStage::kFollowsInput needs the envelope"
  "3|UnknownRead|ModelTraits::read: the delay-line voice pass reads"
  "4|DelayLineReadsOwn|ModelTraits::read: the delay-line voice pass reads"
  "5|ModulatedStandsStill|ModelTraits::modulation: a modulated read needs"
  "6|UnknownPost|ModelTraits::post: no branch of the mix pass"
  "7|UnknownVoice|ModelTraits::voice: no voice pass serves"
  "8|LocalApart|Local: the block copies a model's hot per-voice state as a whole")

include(${CMAKE_CURRENT_LIST_DIR}/../compile_case.cmake)

compile_case(0 rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the served model does not compile:\n${out}")
endif()

set(failed "")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 number)
  list(GET fields 1 model)
  list(GET fields 2 text)
  compile_case(${number} rc out)
  if(rc EQUAL 0)
    string(APPEND failed "case ${number} (${model}) compiled\n")
    continue()
  endif()
  string(FIND "${out}" "static assertion failed: ${text}" at)
  string(FIND "${out}" "TraitsServed<{anonymous}::${model}>" named)
  if(at EQUAL -1 OR named EQUAL -1)
    string(APPEND failed "case ${number} (${model}) was refused, but not with \"${text}\" "
                         "naming the model:\n${out}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
