#!/usr/bin/env python3
"""elgtool's completion in the real shells, as installed: bash through bash-completion's loader,
zsh through compinit, fish through its vendor folder. Each shell is asked what it offers for a
table of command lines in a folder of images and other files; and every option that a command's
--help lists must be offered by every shell, so that the help and the completion cannot drift.

usage: completion_test.py BUILD_DIR
Exits 77 (skipped) when a shell or bash-completion is missing, unless ELG_REQUIRE_ALL is set.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

here = Path(__file__).resolve().parent
build = Path(sys.argv[1]).resolve()

# What a line offers, in the folder made below: (line, what each shell must offer, what none may).
cases = [
    ("elgtool dec", {"decode"}, set()),
    ("elgtool ", {"info", "decode", "encode", "compare"}, {"a.elg"}),
    ("elgtool decode --t", {"--to"}, {"--level"}),
    ("elgtool decode --to ", {"png", "bmp", "bmp5", "pam"}, {"a.elg"}),
    ("elgtool decode --level ", {str(n) for n in range(1, 13)}, {"13"}),
    ("elgtool encode --level ", {str(n) for n in range(1, 10)}, {"10"}),
    ("elgtool encode --depth ", {"24", "32"}, set()),
    ("elgtool encode --form ", {"short", "1", "2"}, set()),
    ("elgtool encode --like-missing ", {"plain", "fail"}, set()),
    ("elgtool decode --output-dir ", {"art/"}, {"a.elg", "c.png"}),
    ("elgtool encode --like ", {"a.elg", "B.ELG", "art/"}, {"c.png", "notes.txt"}),
    ("elgtool decode ", {"a.elg", "B.ELG", "art/"}, {"c.png", "d.BMP", "notes.txt"}),
    ("elgtool info ", {"a.elg", "B.ELG", "art/"}, {"c.png", "notes.txt"}),
    ("elgtool encode ", {"c.png", "d.BMP", "art/"}, {"a.elg", "notes.txt"}),
    ("elgtool compare ", {"a.elg", "c.png", "d.BMP", "art/"}, {"notes.txt"}),
    ("elgtool decode -o out.png --", {"--strict", "--force"}, {"--depth"}),
]


def skip(why):
    if os.environ.get("ELG_REQUIRE_ALL"):
        sys.exit(f"completion test cannot run: {why}")
    print(f"skipped: {why}")
    sys.exit(77)


bash_completion = Path("/usr/share/bash-completion/bash_completion")
for shell in ("bash", "zsh", "fish"):
    if shutil.which(shell) is None:
        skip(f"{shell} is not installed (apt-get install {shell})")
if not bash_completion.is_file():
    skip("bash-completion is not installed (apt-get install bash-completion)")

work = Path(tempfile.mkdtemp(prefix="elg-completion-"))
prefix = work / "prefix"
subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix), "--component", "tools"],
               check=True, stdout=subprocess.DEVNULL)
share = prefix / "share"
for installed in ("bash-completion/completions/elgtool", "zsh/vendor-completions/_elgtool",
                  "fish/vendor_completions.d/elgtool.fish"):
    if not (share / installed).is_file():
        sys.exit(f"not installed: share/{installed}")

images = work / "images"
(images / "art").mkdir(parents=True)
for name in ("a.elg", "B.ELG", "c.png", "d.BMP", "notes.txt"):
    (images / name).touch()
home = work / "home"
home.mkdir()
env = {"PATH": f"{prefix / 'bin'}:/usr/bin:/bin", "HOME": str(home), "LANG": "C.UTF-8",
       "XDG_DATA_DIRS": f"{share}:/usr/share", "TERM": "dumb"}

bash_driver = r'''
source /usr/share/bash-completion/bash_completion
for line in "$@"; do
    COMP_LINE=$line COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    __load_completion elgtool || { echo "no completion for elgtool"; exit 1; }
    read -r -a registered <<<"$(complete -p elgtool)"
    "${registered[2]}" elgtool "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    echo "== $line"
    # A folder is offered by name; bash adds its slash on screen.
    for word in "${COMPREPLY[@]}"; do [[ -d $word ]] && word+=/; printf '%s\n' "$word"; done
done
'''


def offered_by(shell, lines):
    """What `shell` offers for each of `lines`: {line: set of words}."""
    if shell == "bash":
        command = ["bash", "--norc", "-c", bash_driver, "bash", *lines]
    elif shell == "zsh":
        scratch = tempfile.mkdtemp(dir=work)
        command = ["zsh", "-f", str(here / "zsh_complete.zsh"),
                   str(share / "zsh/vendor-completions"), scratch, *lines]
    else:
        script = "".join(f"echo '== {line}'; complete -C '{line}'\n" for line in lines)
        command = ["fish", "-c", script]
    out = subprocess.run(command, cwd=images, env=env, capture_output=True, text=True,
                         timeout=300)
    if out.returncode != 0:
        sys.exit(f"{shell} failed ({out.returncode}):\n{out.stdout}{out.stderr}")
    found, line = {}, None
    for text in out.stdout.splitlines():
        if text.startswith("== "):
            line = text[3:]
            found[line] = set()
        elif line is not None and text:
            word = text.split("\t")[0]  # fish: the word, then its description
            if shell == "zsh" and (images / word).is_dir():
                word += "/"
            found[line].add(word)
    return found


def help_options(command):
    """The option names that `elgtool COMMAND --help` lists."""
    text = subprocess.run([prefix / "bin/elgtool", command, "--help"], capture_output=True,
                          text=True, check=True).stdout
    names = set()
    for line in text.splitlines():
        if line.startswith("  -"):
            left = re.split(r"\s{2,}", line.strip())[0]
            names.update(re.findall(r"(?<![\w-])(--?[A-Za-z0-9][\w-]*)", left))
    return names


commands = ("info", "decode", "encode", "compare")
option_lines = [f"elgtool {c} -" for c in commands]
failures = []
for shell in ("bash", "zsh", "fish"):
    # fish offers only long options after "--", and lists short ones by themselves after "-".
    extra = [f"elgtool {c} --" for c in commands] if shell == "fish" else []
    found = offered_by(shell, [line for line, _, _ in cases] + option_lines + extra)
    for line, wanted, unwanted in cases:
        got = found.get(line, set())
        if not wanted <= got or got & unwanted:
            failures.append(f"{shell}: '{line}' offered {sorted(got)}; wanted {sorted(wanted)}"
                            f", never {sorted(unwanted)}")
    for command, line in zip(commands, option_lines):
        got = found.get(line, set()) | found.get(f"elgtool {command} --", set())
        missing = help_options(command) - got
        if missing:
            failures.append(f"{shell}: '{line}' does not offer {sorted(missing)} of the help")

shutil.rmtree(work)
if failures:
    sys.exit("\n".join(failures))
print("bash, zsh and fish offer what the table and each command's help say")
