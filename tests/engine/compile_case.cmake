# compile_case(number result output): compiles FILE with -DCASE=number
# (-fsyntax-only, the build's compiler CXX and its FLAGS, SOURCE_DIR on the
# include path) and hands back the compiler's exit status and its output.
# Included by the scripts that require uses to be refused at compile time.
function(compile_case number result output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${CXX} -std=c++17 -fsyntax-only ${FLAGS} -I${SOURCE_DIR} -DCASE=${number} ${FILE}
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()
