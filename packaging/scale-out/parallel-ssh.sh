#!/usr/bin/env bash
# A batch of start URLs harvested by four workers on the machines of hosts.txt (one ssh
# login a line), with GNU parallel: each worker runs shard {} of 4. The file of start URLs
# and the save folder are on a file system every machine mounts at the same path.
#
#   ./parallel-ssh.sh urls.txt /shared/harvest
#
set -euo pipefail
urls=${1:?which file of start URLs}
save_path=${2:?which folder to save into}

parallel --sshloginfile hosts.txt --jobs 1 --line-buffer --tag \
  trawlix-harvest --shard {}/4 --jobs 2 --input-file "$urls" --save-path "$save_path" \
  ::: 0 1 2 3
