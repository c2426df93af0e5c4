# Runs the fuzzer for a few seconds on the corpus of recorded answers; new inputs go to a scratch folder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                        ${WORK} ${CORPUS} ${ANSWERS}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "soapcodec_fuzzer found a problem (exit ${rc}); the crashing input is in the test's folder")
endif()
