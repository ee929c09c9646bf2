# Fake Python: describes itself (-c, as the app's query asks), makes a virtual environment
# (-m venv), installs with pip, and, as an environment's interpreter, runs the fake
# pymobiledevice3 once pip has put it there (-m pymobiledevice3).
log_call "$@"
self=$0
# An environment's interpreter lies in <env>/bin, beside its pyvenv.cfg one folder up.
env_root=$(cd "$(dirname "$self")/.." && pwd)
in_env=
[ -e "$env_root/pyvenv.cfg" ] && in_env=1
package="$env_root/lib/python3.12/site-packages/pymobiledevice3"

case "$1" in
    --version)
        respond version
        if [ "$(option python.version-stream stdout)" = stderr ]; then
            printf 'Python %s\n' "$(option python.version 3.12.4)" >&2
        else
            printf 'Python %s\n' "$(option python.version 3.12.4)"
        fi
        exit 0
        ;;
    -c)
        respond query
        # What the query prints: sys.executable (the Store's Python names its package folder,
        # state/python.executable), the version, whether venv and ensurepip import, and the
        # per-user scripts folder.
        venv=true
        [ "$(option python.venv yes)" = yes ] || venv=false
        printf '{"executable": "%s", "version": "%s", "venv": %s, "userScripts": "%s"}\n' \
            "$(option python.executable "$self" | sed 's/\\/\\\\/g')" "$(option python.version 3.12.4)" "$venv" "$home/.local/bin"
        exit 0
        ;;
    -m)
        case "$2" in
            venv)
                respond venv
                target=$3
                if [ "$(option python.venv yes)" != yes ]; then
                    # Debian without python3-venv: the environment is left without pip.
                    mkdir -p "$target/bin"
                    printf 'The virtual environment was not created successfully because ensurepip is not\navailable.  On Debian/Ubuntu systems, you need to install the python3-venv\npackage using the following command.\n\n    apt install python3.12-venv\n'
                    exit 1
                fi
                mkdir -p "$target/bin" "$target/lib/python3.12/site-packages"
                printf 'home = /usr/bin\ninclude-system-site-packages = false\nversion = 3.12.4\n' > "$target/pyvenv.cfg"
                cp "$state/python3.script" "$target/bin/python"
                chmod +x "$target/bin/python"
                exit 0
                ;;
            pip)
                [ "$3" = install ] || exit 2
                respond pip-install
                requirement=
                user=
                for a in "$@"; do
                    case "$a" in
                        pymobiledevice3*) requirement=$a ;;
                        --user) user=1 ;;
                    esac
                done
                version=${requirement#pymobiledevice3==}
                [ "$version" = "$requirement" ] && version=4.14.6
                if [ -n "$in_env" ]; then
                    if [ -n "$user" ]; then
                        printf 'ERROR: Can not perform a '"'"'--user'"'"' install. User site-packages are not visible in this virtualenv.\n' >&2
                        exit 1
                    fi
                    mkdir -p "$package"
                    : > "$package/__main__.py"
                    printf '%s\n' "$version" > "$package/VERSION"
                elif [ -e "$state/pymobiledevice3.launcher" ]; then
                    # pip --user puts the launcher into the per-user bin folder.
                    mkdir -p "$home/.local/bin"
                    cp "$state/pymobiledevice3.launcher" "$home/.local/bin/pymobiledevice3"
                    chmod +x "$home/.local/bin/pymobiledevice3"
                fi
                printf 'Collecting %s\nSuccessfully installed pymobiledevice3-%s\n' "$requirement" "$version"
                exit 0
                ;;
            pymobiledevice3)
                if [ -z "$in_env" ] || [ ! -e "$package/__main__.py" ]; then
                    printf '%s: No module named pymobiledevice3\n' "$self" >&2
                    exit 1
                fi
                shift 2
                FAKE_PMD3_PROG="$self -m pymobiledevice3" FAKE_PMD3_VERSION=$(cat "$package/VERSION") \
                    exec /bin/sh "$state/pymobiledevice3.script" "$@"
                ;;
        esac
        ;;
esac
printf '%s: can'"'"'t open file '"'"'%s'"'"': [Errno 2] No such file or directory\n' "$0" "$1" >&2
exit 2
