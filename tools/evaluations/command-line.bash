# The command line of every evaluation and of tools/run-evaluations, sourced by them (not run as an
# evaluation: that is every *.sh here).
#   take_folders NAME "$@"
# sets build and data from BUILD-FOLDER DATA-FOLDER; a help request (--help or -h) prints the usage and
# exits 0, any other command line exits 2 with a message.
#   say TEXT... / show FILE...
# print a line or files on standard output (tools/common/result-output.bash): results that could not be
# written there (a full disk, a closed pipe) are none, and the script ends with a message and exit 2.
. "$(dirname -- "${BASH_SOURCE[0]}")/../common/result-output.bash"

take_folders() {
    local name=$1 arg usage
    shift
    results_name=$name
    usage="usage: $name BUILD-FOLDER DATA-FOLDER"
    for arg in "$@"; do
        case "$arg" in
            -h | --help)
                say "$usage"
                exit 0
                ;;
        esac
    done
    if [ $# -ne 2 ] || [ "${1:0:1}" = - ] || [ "${2:0:1}" = - ]; then
        echo "$name: a build folder and a data folder, not: $*" >&2
        echo "$usage" >&2
        exit 2
    fi
    build=$1
    data=$2
}
