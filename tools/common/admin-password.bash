# The password of the administrator's login for the tools that change what only the database's owner or
# the maintenance login may change (sourced). From a file of lines USER=PASSWORD as for
# create-server-database, which must be readable by its owner only; without one from ORV_PASSWORD_<LOGIN>
# (for SYSDBA also ORV_FB_PASSWORD). The password never appears on a command line.
#
#   admin_password TOOL LOGIN FILE    sets `password`; says why on standard error and exits 1 when none
admin_password() {
    local tool=$1 login=$2 file=$3 line user mode var
    password=""
    if [ -n "$file" ]; then
        [ -r "$file" ] && [ -f "$file" ] || { echo "$tool: cannot read $file" >&2; exit 1; }
        mode=$(stat -L -c %a -- "$file")
        if (((8#$mode & 8#077) != 0)); then
            echo "$tool: $file may be read or changed by others than its owner (mode $mode);" \
                "chmod 600 $file; nothing was changed" >&2
            exit 1
        fi
        while IFS= read -r line || [ -n "$line" ]; do
            line=${line%$'\r'}
            [[ "$line" == *=* ]] || continue
            user=${line%%=*}
            user=${user//[[:space:]]/}
            [ "${user^^}" = "$login" ] && password=${line#*=}
        done <"$file"
    fi
    if [ -z "$password" ]; then
        var="ORV_PASSWORD_$login"
        password=${!var:-}
        [ -n "$password" ] || [ "$login" != SYSDBA ] || password=${ORV_FB_PASSWORD:-}
    fi
    [ -n "$password" ] || { echo "$tool: no password for $login" >&2; exit 1; }
}
