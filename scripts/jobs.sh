# How many jobs the build and test scripts run at once, for them to source:
# VEXA_JOBS, else CMAKE_BUILD_PARALLEL_LEVEL, else every core (CI's machines
# have two; on a shared machine set one of them, e.g. VEXA_JOBS=6).
jobs=${VEXA_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
if [[ ! $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "jobs: '$jobs' is not a number of jobs (VEXA_JOBS, CMAKE_BUILD_PARALLEL_LEVEL)" >&2
  exit 2
fi
