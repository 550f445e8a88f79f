# Bash completion for srvtally-plot: --help, --version and "--", and file
# names for the data file and the picture.
# Installed as share/bash-completion/completions/srvtally-plot.

# Sets COMPREPLY to the file names that begin with $1, each as it is: a
# name such as g[1].dat is never read as a pattern.
_srvtally_plot_files() {
  if declare -F _filedir >/dev/null; then
    cur=$1 _filedir
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
  fi
}

_srvtally_plot() {
  local cur=${COMP_WORDS[COMP_CWORD]} i
  COMPREPLY=()

  # After "--" every argument is a name, whatever it begins with.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [ "${COMP_WORDS[i]}" = -- ]; then
      _srvtally_plot_files "$cur"
      return
    fi
  done

  case $cur in
    -*) mapfile -t COMPREPLY < <(compgen -W '-- --help --version' -- "$cur") ;;
    *) _srvtally_plot_files "$cur" ;;
  esac
}

complete -F _srvtally_plot srvtally-plot
