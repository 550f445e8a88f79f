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

_srvtally() {
  local cur=${COMP_WORDS[COMP_CWORD]} i
  COMPREPLY=()

  # After "--" every argument is a path, whatever it begins with.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [ "${COMP_WORDS[i]}" = -- ]; then
      _srvtally_files "$cur"
      return
    fi
  done

  case $cur in
    --format=*)
      COMPREPLY=($(compgen -P --format= -W 'lotus excel screen csv' -- "${cur#--format=}"))
      ;;
    --summary-json=*)
      _srvtally_files "${cur#--summary-json=}"
      COMPREPLY=("${COMPREPLY[@]/#/--summary-json=}")
      ;;
    --*)
      COMPREPLY=($(compgen -W '-- --help --version --force --quiet --format= --interval=
        --summary-json=' -- "$cur"))
      ;;
    -)
      COMPREPLY=(-L -X -S -N -M -q -- --help --version --force --quiet --format= --interval=
        --summary-json=)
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
  # argument.
  if [ "${#COMPREPLY[@]}" -eq 1 ] && [[ ${COMPREPLY[0]} == [-/][NnMm]* || ${COMPREPLY[0]} == --*= ]]; then
    compopt -o nospace 2>/dev/null
  fi
}

complete -F _srvtally srvtally
