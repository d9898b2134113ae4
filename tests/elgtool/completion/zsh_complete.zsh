# Prints what zsh's completion offers for each line given, a "== LINE" header before each: types
# the line and a Tab into an interactive zsh on a pseudo-terminal, with compadd wrapped so that
# every match it is given is also written to a file.
# usage: zsh -f zsh_complete.zsh FUNCTION_DIR WORK_DIR LINE...
zmodload zsh/zpty
functions_dir=$1 work=$2
shift 2
zpty shell zsh -f -i
zpty -w shell "fpath=($functions_dir \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell "compadd() { local -a hits; builtin compadd -O hits \"\$@\"; print -rl -- \$hits >> \$capture; builtin compadd \"\$@\" }"
zpty -w shell "PS1=\$'\\n<ready>'"
# Waits for the output of a command that prints <MARK>, then for the prompt after it: only then
# does the line editor own the terminal, so that what is typed next reaches it and not the
# terminal's own line editing.
settle() {
    local out
    zpty -r shell out "*<$1>*"
    zpty -r shell out $'*\n<ready>'
}
zpty -w shell "print -r -- '<'started'>'"
settle started
integer n=0
for line in "$@"; do
    (( n++ ))
    zpty -w shell "capture=$work/matches.$n; : > \$capture; print -r -- '<'start-$n'>'"
    settle start-$n
    # The Tab completes; ^U clears the line that completion left; the print marks the end.
    zpty -w shell "$line"$'\t\x15'"print -r -- '<'end-$n'>'"
    settle end-$n
    print -r -- "== $line"
    sort -u $work/matches.$n
done
zpty -d shell
