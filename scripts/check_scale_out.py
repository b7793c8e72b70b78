#!/usr/bin/env python3
"""Checks the scale-out recipes in packaging/scale-out as far as this machine can: the
Kubernetes manifest parses as YAML and is an Indexed Job with as many completions as shards,
the shell recipes pass bash -n, each names as many workers as shards, and the harvester takes
each recipe's options (its input file is missing here, so it stops at that, never at them).

    check_scale_out.py PATH-TO-trawlix-harvest
"""
import os
import re
import subprocess
import sys
import tempfile

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
RECIPES = os.path.join(HERE, "..", "packaging", "scale-out")
problems = []


def fail(text):
    problems.append(text)


def takes_options(harvester, args, environment=None):
    """The harvester accepts args: it ends on the missing input file, not on an option."""
    with tempfile.TemporaryDirectory() as config:
        env = dict(os.environ, XDG_CONFIG_HOME=config, **(environment or {}))
        run = subprocess.run([harvester] + args, env=env, capture_output=True, text=True,
                             timeout=60)
    if run.returncode != 2 or "cannot read" not in run.stderr:
        fail(f"trawlix-harvest {' '.join(args)}: exit {run.returncode}: {run.stderr.strip()}")


def option(args, name):
    return args[args.index(name) + 1] if name in args else None


def check_kubernetes(harvester):
    with open(os.path.join(RECIPES, "kubernetes-job.yaml")) as f:
        documents = [d for d in yaml.safe_load_all(f) if d is not None]
    if len(documents) != 1:
        return fail("kubernetes-job.yaml: one document expected")
    job = documents[0]
    if job.get("apiVersion") != "batch/v1" or job.get("kind") != "Job":
        return fail("kubernetes-job.yaml: not a batch/v1 Job")
    spec = job["spec"]
    if spec.get("completionMode") != "Indexed":
        fail("kubernetes-job.yaml: the Job must be Indexed (JOB_COMPLETION_INDEX)")
    container = spec["template"]["spec"]["containers"][0]
    args = [str(a) for a in container.get("args", [])]
    if container.get("command") != ["trawlix-harvest"]:
        fail("kubernetes-job.yaml: the container runs trawlix-harvest")
    shards = option(args, "--shards")
    if shards is None or int(shards) != spec.get("completions"):
        fail(f"kubernetes-job.yaml: --shards {shards} and completions "
             f"{spec.get('completions')} differ")
    mounts = {m["mountPath"] for m in container.get("volumeMounts", [])}
    for path in (option(args, "--input-file"), option(args, "--save-path")):
        if path is None or not any(path.startswith(m) for m in mounts):
            fail(f"kubernetes-job.yaml: {path} is on no mounted volume")
    takes_options(harvester, args, {"JOB_COMPLETION_INDEX": "0"})


# Stands in for GNU parallel on this machine: runs the command here for the first value after
# ::: with {} replaced, as parallel would on the first worker.
FAKE_PARALLEL = """#!/usr/bin/env bash
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do [[ ${args[i]} == ::: ]] && break; done
first=${args[i+1]}
command=()
started=
for ((k = 0; k < i; k++)); do
  word=${args[k]}
  [[ -z $started && $word != trawlix-harvest ]] && continue
  started=1
  command+=("${word//\\{\\}/$first}")
done
exec "${command[@]}"
"""


def run_recipe(name, harvester, environment):
    """Runs a shell recipe here with the real harvester: it must stop at the missing input
    file, never at one of its options."""
    with tempfile.TemporaryDirectory() as tools:
        os.symlink(os.path.abspath(harvester), os.path.join(tools, "trawlix-harvest"))
        fake = os.path.join(tools, "parallel")
        with open(fake, "w") as f:
            f.write(FAKE_PARALLEL)
        os.chmod(fake, 0o755)
        env = dict(os.environ, XDG_CONFIG_HOME=tools, PATH=tools + ":" + os.environ["PATH"],
                   **environment)
        run = subprocess.run(["bash", os.path.join(RECIPES, name), "/nonexistent/urls.txt",
                              tools], env=env, cwd=tools, capture_output=True, text=True,
                             timeout=60)
    if run.returncode != 2 or "cannot read /nonexistent/urls.txt" not in run.stderr:
        fail(f"{name}: exit {run.returncode}: {run.stderr.strip()}")


def check_shell(name, workers_pattern, harvester, count_workers, environment):
    path = os.path.join(RECIPES, name)
    syntax = subprocess.run(["bash", "-n", path], capture_output=True, text=True)
    if syntax.returncode != 0:
        return fail(f"{name}: {syntax.stderr.strip()}")
    text = open(path).read()
    workers = re.search(workers_pattern, text, re.S)
    if workers is None:
        return fail(f"{name}: cannot tell how many workers it starts")
    count_workers(text, workers)
    run_recipe(name, harvester, environment)


def slurm_workers(text, workers):
    first, last = int(workers.group(1)), int(workers.group(2))
    shards = int(re.search(r"^shards=(\d+)", text, re.M).group(1))
    if shards != last - first + 1 or first != 0:
        fail(f"slurm-harvest.sh: --array={first}-{last} and {shards} shards differ")


def parallel_workers(text, workers):
    indexes = workers.group(2).split()
    count = int(workers.group(1))
    if indexes != [str(k) for k in range(count)]:
        fail(f"parallel-ssh.sh: ::: {' '.join(indexes)} are not the shards 0 to {count - 1}")


def main():
    harvester = sys.argv[1]
    check_kubernetes(harvester)
    check_shell("slurm-harvest.sh", r"#SBATCH --array=(\d+)-(\d+)", harvester, slurm_workers,
                {"SLURM_ARRAY_TASK_ID": "0"})
    check_shell("parallel-ssh.sh", r"--shard \{\}/(\d+).*?:::((?: \d+)+)", harvester,
                parallel_workers, {})
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
