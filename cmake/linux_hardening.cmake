# The hardening Debian builds its programs with (dpkg-buildflags with bindnow): read-only
# relocations bound at start for every link, and in the optimised builds, the ones users get,
# the stack protector and the C library's checked calls (which need the optimiser).
add_link_options(LINKER:-z,relro LINKER:-z,now)
add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-fstack-protector-strong>)
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
