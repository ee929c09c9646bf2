# Fake pkexec: runs the program it is given as polkit's pkexec does once the password was given
# (its exit code is the program's), or answers as pkexec does when it was not (state/pkexec.mode):
# "dismissed" (the prompt closed, exit 126) or "refused" (exit 127), with pkexec's own texts.
log_call "$@"
case "$(option pkexec.mode run)" in
    dismissed)
        printf 'Error executing command as another user: Request dismissed\n' >&2
        exit 126
        ;;
    refused)
        printf 'Error executing command as another user: Not authorized\n\nThis incident has been reported.\n' >&2
        exit 127
        ;;
esac
exec "$@"
