#!/usr/bin/env bash
# A batch of start URLs harvested by four workers: a Slurm job array. Slurm gives each task
# SLURM_ARRAY_TASK_ID (0 to 3), and trawlix-harvest --shards 4 runs the lines of the batch
# whose host falls to that shard. Every task saves into one folder on the shared file system.
#
#   sbatch slurm-harvest.sh urls.txt /shared/harvest
#
#SBATCH --job-name=trawlix-harvest
#SBATCH --array=0-3
#SBATCH --cpus-per-task=2
#SBATCH --mem=2G
#SBATCH --time=12:00:00
#SBATCH --output=trawlix-harvest-%A-%a.log
set -euo pipefail

shards=4  # as many as the array has tasks
urls=${1:?which file of start URLs}
save_path=${2:?which folder to save into}

# Exit 3 marks a job of the shard that could not do its work; the other shards go on.
exec trawlix-harvest --shards "$shards" --jobs 2 --input-file "$urls" --save-path "$save_path"
