# Bash completion for srvtally: its switches (either case, with '-' or '/'),
# the long options with their values, "--", and file names for the paths.
# Installed as share/bash-completion/completions/srvtally.

# Sets COMPREPLY to the file names that begin with $1, each as it is: a
# name such as g[1].dat is never read as a pattern.
_srvtally_files() {
  if declare -F _filedir >/dev/null; then
    cur=$1 _filedir
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
  fi
}

# Sets cur to the word being completed and prev to the one before it, as
# typed: bash splits "--format=c" into "--format", "=" and "c" (at each
# character of COMP_WORDBREAKS), so the words that touch in the line are
# joined again, by bash-completion when it is loaded, else here.
_srvtally_words() {
  if declare -F _get_comp_words_by_ref >/dev/null; then
    _get_comp_words_by_ref -n =: cur prev
    return
  fi
  local line=$COMP_LINE rest word i
  local -a joined=()
  local current=0
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    word=${COMP_WORDS[i]}
    rest=${line#"${line%%[![:space:]]*}"}
    # A word of '=' and ':' alone, or one right after such a word, with no
    # blank before it, belongs to the word before.
    if ((i > 1)) && [ ${#rest} = ${#line} ] &&
       { [[ -n $word && -z ${word//[=:]/} ]] ||
         [[ -z ${COMP_WORDS[i - 1]//[=:]/} ]]; }; then
      joined[${#joined[@]} - 1]+=$word
    else
      joined+=("$word")
    fi
    ((i == COMP_CWORD)) && current=$((${#joined[@]} - 1))
    line=${rest#"$word"}
  done
  cur=${joined[current]-}
  prev=
  ((current > 0)) && prev=${joined[current - 1]}
}

# The statistics of --stats=, each at most once.
_srvtally_stats() {
  local list=${1#--stats=} head stat
  head=${list%"${list##*,}"}
  local -a offered=()
  for stat in median min max mean p90 p95 p99 last; do
    [[ ,$head == *,$stat,* ]] || offered+=("--stats=$head$stat")
  done
  mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$1")
}

_srvtally() {
  local cur prev i together=
  _srvtally_words
  COMPREPLY=()

  # After "--" every argument is a path, whatever it begins with.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [ "${COMP_WORDS[i]}" = -- ]; then
      _srvtally_files "$cur"
      return
    fi
  done
  # The value of --label KEY=VALUE is the user's own.
  [ "$prev" != --label ] || return 0

  case $cur in
    --format=*)
      mapfile -t COMPREPLY < <(compgen -P --format= \
        -W 'lotus excel screen csv influx openmetrics' -- "${cur#--format=}")
      ;;
    --threads=*)
      mapfile -t COMPREPLY < <(compgen -P --threads= -W "$(echo {0..64})" -- "${cur#--threads=}")
      ;;
    --stats=*)
      _srvtally_stats "$cur"
      together=1
      ;;
    --label=* | --interval=*)
      ;;
    --summary-json=*)
      _srvtally_files "${cur#--summary-json=}"
      COMPREPLY=("${COMPREPLY[@]/#/--summary-json=}")
      ;;
    --*)
      mapfile -t COMPREPLY < <(compgen -W '-- --help --version --force --quiet --format=
        --interval= --summary-json= --stats= --label= --threads=' -- "$cur")
      ;;
    -)
      COMPREPLY=(-L -X -S -N -M -q -- --help --version --force --quiet --format= --interval=
        --summary-json= --stats= --label= --threads=)
      ;;
    -[LlXxSsNnMmQq]*)
      # A switch letter in either case; what follows it is srvtally's.
      COMPREPLY=("$cur")
      ;;
    -*)
      ;;
    /?*/*)
      # Another '/' after the first: an absolute path, never a switch.
      _srvtally_files "$cur"
      ;;
    /*)
      # A switch such as /X, or the start of an absolute path.
      _srvtally_files "$cur"
      case $cur in
        /) COMPREPLY+=(/L /X /S /N /M /Q) ;;
        /[LlXxSsNnMmQq]*) COMPREPLY+=("$cur") ;;
      esac
      ;;
    *)
      _srvtally_files "$cur"
      ;;
  esac
  # -N, -M and the long options with '=' take their value in the same
  # argument, and a list of statistics may go on.
  if [ -n "$together" ] || { [ "${#COMPREPLY[@]}" -eq 1 ] &&
       [[ ${COMPREPLY[0]} == [-/][NnMm]* || ${COMPREPLY[0]} == --*= ]]; }; then
    compopt -o nospace 2>/dev/null
  fi
  # readline replaces only what follows the last '=' or ':' it splits at.
  local breaks='' before=''
  [[ $COMP_WORDBREAKS != *=* ]] || breaks+='='
  [[ $COMP_WORDBREAKS != *:* ]] || breaks+=':'
  if [ -n "$breaks" ] && [[ $cur == *["$breaks"]* ]]; then
    before=${cur%"${cur##*["$breaks"]}"}
    COMPREPLY=("${COMPREPLY[@]#"$before"}")
  fi
}

complete -F _srvtally srvtally
