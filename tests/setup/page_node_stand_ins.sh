# Stand-ins for the tests of scripts/page-node, sourced by them once `scratch` names their scratch
# folder: `arch`, the pinned version `pinned` and its integrity `integrity`; `tools`, a folder with
# only the tools the script needs (so that "no node on PATH" holds on a machine that has one); the
# packages good.tgz (a node that reports the pinned version) and tampered.tgz in the scratch folder;
# `npm_bin`, a folder with an `npm` that serves serve.tgz from the scratch folder (fails without it;
# hangs while the file `hang` is there) and notes each call in npm.log, which `npm_calls` prints (the
# first two words of each). `pinned_lock` prints a scripts/page-node.lock that pins the good package.
# The stand-ins name the scratch folder in a shell-quoted assignment (printf %q), so that they work
# wherever the scratch folder is, whatever its name holds.
# shellcheck shell=bash
case $(uname -m) in
  x86_64) arch=x64 ;;
  aarch64 | arm64) arch=arm64 ;;
  *) echo "SKIP: no pinned Node.js for $(uname -m)"; exit 77 ;;
esac

tools=$scratch/tools
mkdir -p "$tools"
for tool in bash sh env dirname sed sha512sum cut base64 mktemp mkdir cat tar gzip mv find rm uname cp flock timeout stat \
  sleep; do
  ln -s "$(command -v "$tool")" "$tools/$tool"
done

pinned=99.1.0
mkdir -p "$scratch/package/package/bin"
printf '#!/bin/sh\necho v%s\n' "$pinned" >"$scratch/package/package/bin/node"
chmod +x "$scratch/package/package/bin/node"
tar -czf "$scratch/good.tgz" -C "$scratch/package" package
printf '#!/bin/sh\necho tampered\n' >"$scratch/package/package/bin/node"
tar -czf "$scratch/tampered.tgz" -C "$scratch/package" package
integrity="sha512-$(openssl dgst -sha512 -binary "$scratch/good.tgz" | base64 -w0)"

pinned_lock() {
  printf 'version %s\nnode-linux-x64 %s\nnode-linux-arm64 %s\n' "$pinned" "$integrity" "$integrity"
}

npm_bin=$scratch/npm-bin
mkdir -p "$npm_bin"
cat >"$npm_bin/npm" <<NPM
#!/bin/bash
scratch=$(printf %q "$scratch")
if [[ \$* == "config get registry" ]]; then echo https://registry.test/; exit 0; fi
echo "\$*" >>"\$scratch/npm.log"
[[ \$1 == pack ]] || exit 64
[[ ! -f \$scratch/hang ]] || exec sleep 60
[[ -f \$scratch/serve.tgz ]] || { echo "npm ERR! network" >&2; exit 1; }
spec=\${2#node-linux-}
cp "\$scratch/serve.tgz" "node-linux-\${spec%@*}-\${spec#*@}.tgz"
NPM
chmod +x "$npm_bin/npm"
npm_calls() { cut -d' ' -f1-2 "$scratch/npm.log" 2>/dev/null || true; }
