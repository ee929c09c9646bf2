# Fake Python launcher: the version check and the pip install of pymobiledevice3.
log_call "$@"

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
    -m)
        if [ "$2 $3" = "pip install" ]; then
            respond pip-install
            # pip --user puts the launcher into the per-user bin folder.
            if [ -e "$state/pymobiledevice3.launcher" ]; then
                mkdir -p "$home/.local/bin"
                cp "$state/pymobiledevice3.launcher" "$home/.local/bin/pymobiledevice3"
                chmod +x "$home/.local/bin/pymobiledevice3"
            fi
            printf 'Collecting pymobiledevice3\nSuccessfully installed pymobiledevice3-4.14.6\n'
            exit 0
        fi
        ;;
esac
printf '%s: can'"'"'t open file '"'"'%s'"'"': [Errno 2] No such file or directory\n' "$0" "$1" >&2
exit 2
