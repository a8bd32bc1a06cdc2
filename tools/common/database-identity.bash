# The identity of a clinical database, for the administrator's tools (sourced). It is the line
# "Datenbankkennung {GUID}" of the database's own description (RDB$DATABASE.RDB$DESCRIPTION): the engine
# lets only the database's owner and the role RDB$ADMIN change it ("comment on database"), so no everyday
# login can give its database another's identity. The program reads it there and deletes a raw file only
# when the file's name carries it; an earlier release kept it in the system parameter "Datenbank",
# "Kennung" of TBSYSTEM_, which every login may write.
#
#   database_identity TARGET LOGIN PASSWORD ROLE            prints the identity (nothing when none)
#   earlier_database_identity TARGET LOGIN PASSWORD ROLE    prints the earlier release's one (or nothing)
#   set_database_identity TARGET LOGIN PASSWORD ROLE ID     gives the database the identity ID; the
#                                                           description's other lines stay
#   renew_database_life TARGET LOGIN PASSWORD ROLE          gives the database a new life (see below)
# TARGET is "server/port:file"; ROLE is empty or RDB$ADMIN. The password reaches isql through its
# environment, never a command line.

identity_isql() {
    local target=$1 login=$2 password=$3 role=$4
    local connect="connect '${target//\'/\'\'}'"
    [ -z "$role" ] || connect="$connect role $role"
    { echo "set bail on;"; echo "$connect;"; cat; } |
        LC_ALL=C.UTF-8 ISC_USER=$login ISC_PASSWORD=$password isql-fb -q -ch UTF8 2>&1
}

database_identity() {
    local out
    out=$(echo "set list on; select cast(rdb\$description as varchar(8000)) as D from rdb\$database;" |
        identity_isql "$@") || { echo "$out" >&2; return 1; }
    # None found is no failure (the caller may run under pipefail).
    { grep -o 'Datenbankkennung {[0-9a-fA-F-]\{36\}}' <<<"$out" || true; } | head -n 1 | sed 's/^Datenbankkennung //'
}

earlier_database_identity() {
    local out
    out=$(echo "set list on; select first 1 trim(VCINHALT_) as K from TBSYSTEM_ where VCKEY1_ = 'Datenbank'
        and VCKEY2_ = 'Kennung' and VCKEY3_ = '*' and VCKEY4_ = '*' and VCKEY5_ = '*' order by VCSURROGAT_;" |
        identity_isql "$@") || return 1
    local id
    id=$({ grep -o '[0-9a-fA-F]\{8\}-[0-9a-fA-F]\{4\}-[0-9a-fA-F]\{4\}-[0-9a-fA-F]\{4\}-[0-9a-fA-F]\{12\}' \
        <<<"$out" || true; } | head -n 1 | tr 'A-F' 'a-f')
    [ -z "$id" ] || echo "{$id}"
}

# Replaces the description's line that begins with PREFIX by "PREFIX VALUE" (added when there is none);
# its other lines stay.
set_description_line() {
    local target=$1 login=$2 password=$3 role=$4 prefix=$5 value=$6 out description
    # The description as it is, between two marks (it may span lines), the line of PREFIX left out.
    out=$(echo "set list on; select '<' || coalesce(cast(rdb\$description as varchar(8000)), '') || '>' as D
        from rdb\$database;" | identity_isql "$target" "$login" "$password" "$role") || {
        echo "$out" >&2
        return 1
    }
    description=${out#*<}
    description=${description%>*}
    description=$(grep -v "^[[:space:]]*$prefix " <<<"$description" | sed '/^[[:space:]]*$/d' || true)
    description="${description:+$description
}$prefix $value"
    out=$(printf "comment on database is '%s';\ncommit;\n" "${description//\'/\'\'}" |
        identity_isql "$target" "$login" "$password" "$role") || {
        echo "$out" >&2
        return 1
    }
}

set_database_identity() {
    set_description_line "$1" "$2" "$3" "$4" Datenbankkennung "$5"
}

# The database's life: the line "Datenbankstand {GUID}" of its description, new at its creation and made
# new by the administrator after an earlier state of the database was put back over its file (a copy of
# the file, an nbackup restore). A workstation takes the row versions it read before a connect of its own
# for current only while the line is the one it read them under. Prints the new line's GUID.
renew_database_life() {
    local life
    life="{$(cat /proc/sys/kernel/random/uuid)}"
    set_description_line "$1" "$2" "$3" "$4" Datenbankstand "$life" && echo "$life"
}
