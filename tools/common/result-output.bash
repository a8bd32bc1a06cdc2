# Results on standard output that really got there, for the bash tools (sourced; result_output.py and
# ResultOutput.h are the same for the Python scripts and the programs). A write there that failed (a full
# disk, a closed pipe) leaves results that are not where the caller looks for them: the tool then says so on
# standard error and exits with its "cannot run" code 2, never 0 and never the code of a finding.
#
#   say TEXT...         prints TEXT as one line
#   show [FILE...]      prints the files (standard input without one)
#   results_name=NAME   the tool's name in the message (default: the script's file name)
#   results_done=TEXT   what was done all the same, told with the message (such as a database created)
#
# A closed pipe ends a shell by SIGPIPE without a word; while it writes (and the cat of show), the signal is
# ignored, so the write fails with an error that can be told.

results_name=${results_name:-${0##*/}}
results_done=${results_done:-}

output_failed() {
    echo "$results_name: cannot write the results to standard output${results_done:+; $results_done}" >&2
    exit 2
}

say() {
    local rc=0
    trap '' PIPE
    printf '%s\n' "$*" 2>/dev/null || rc=$?
    trap - PIPE
    [ $rc = 0 ] || output_failed
}

show() {
    local rc=0
    trap '' PIPE
    cat -- "$@" 2>/dev/null || rc=$?
    trap - PIPE
    [ $rc = 0 ] || output_failed
}
