# Values fixed when the installer is built. The shipped binary has no run-time override.
set(QUENVIK_CHANNEL "zrt_ardent_vell_3" CACHE STRING "Distribution channel this build serves")
