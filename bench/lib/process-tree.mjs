// What the page-driven benchmarks read about a program's process tree: its
// processes, their distinct resident pages and their CPU time; and the
// min / median / max of a series.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";

const here = path.dirname(new URL(import.meta.url).pathname);

// The pid and all its descendants, from one `ps` listing.
export function descendants(root) {
  const kids = new Map();
  for (const line of execFileSync("ps", ["-e", "-o", "pid=,ppid="]).toString().trim().split("\n")) {
    const [pid, ppid] = line.trim().split(/\s+/).map(Number);
    if (!kids.has(ppid)) kids.set(ppid, []);
    kids.get(ppid).push(pid);
  }
  const out = [];
  const todo = [root];
  while (todo.length) {
    const p = todo.pop();
    out.push(p);
    todo.push(...(kids.get(p) ?? []));
  }
  return out;
}

// Distinct resident pages of the tree in KiB, and what each process adds.
export function distinctPages(root) {
  const out = execFileSync("python3", [path.join(here, "distinct_pages.py"), ...descendants(root).map(String)])
    .toString().trim().split("\n");
  const processes = out.slice(1).map((l) => {
    const [kib, pid, ...name] = l.split(" ");
    return { kib: Number(kib), pid: Number(pid), name: name.join(" ") };
  });
  return { kib: Number(out[0]), processes };
}

// utime + stime of the tree in seconds.
export function cpuSeconds(root) {
  let ticks = 0;
  for (const pid of descendants(root)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // ended meanwhile
    }
  }
  return ticks / clockTicks;
}
const clockTicks = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());

export function spread(values) {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!v.length) return null;
  const mid = v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  return { min: v[0], median: mid, max: v[v.length - 1], n: v.length };
}

// "median (min–max, n)" with `digits` decimals.
export function show(values, digits = 1) {
  const s = spread(values);
  if (!s) return "n/a";
  const f = (x) => x.toFixed(digits);
  return `${f(s.median)} (${f(s.min)}–${f(s.max)}, n=${s.n})`;
}

export const mib = (kib) => kib / 1024;
