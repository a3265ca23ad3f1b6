// Puts the npm package and the page together from the emscripten glue,
// the JavaScript layer and the page's files:
//   node assemble.mjs GLUE WASM VERSION FFLATE PACKAGE_DIR PAGE_DIR
import {copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {spawnSync} from 'node:child_process';
import {fileURLToPath} from 'node:url';

const [glue, wasm, version, fflate, packageDir, pageDir] = process.argv.slice(2);
const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const read = (path) => readFileSync(path, 'utf8');

const banner = `// quendle ${version}: Dialogic VOX and WAVE audio, libquendle built as WebAssembly.\n`;
// The glue declares createQuendleCore; inside a function of its own it
// leaves no other name behind.
// Its own export lines (CommonJS, AMD) are left out: the files below export.
const glueText = read(glue).replace(/\nif \(typeof exports === 'object' && typeof module === 'object'\)[\s\S]*$/, '\n');
const core = `const createQuendleCore = (() => {\n${glueText}\nreturn createQuendleCore;\n})();\n`;
// The layer's own names stay inside; only api comes out.
const api = `const api = (() => {\n${read(join(web, 'npm/api.js'))}\nreturn api;\n})();\n`;
const names = 'detect, decode, encode, convert, convertReport, version, formats, outputName, plan, describe, Decoder, Encoder, QuendleError';

const esm = `${banner}${core}
async function loadWasmBytes() {
    const url = new URL('./quendle-core.wasm', import.meta.url);
    if (url.protocol === 'file:') {
        const {readFile} = await import('node:fs/promises');
        return readFile(url);
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(\`\${url}: \${response.status} \${response.statusText}\`);
    return new Uint8Array(await response.arrayBuffer());
}
${api}
export const {${names}} = api;
export default api;
`;

const cjs = `'use strict';\n${banner}${core}
async function loadWasmBytes() {
    if (typeof __dirname === 'string' && typeof require === 'function') {
        return require('node:fs').promises.readFile(require('node:path').join(__dirname, 'quendle-core.wasm'));
    }
    const response = await fetch('quendle-core.wasm');
    if (!response.ok) throw new Error(\`quendle-core.wasm: \${response.status} \${response.statusText}\`);
    return new Uint8Array(await response.arrayBuffer());
}
${api}
module.exports = api;
`;

rmSync(packageDir, {recursive: true, force: true});
mkdirSync(packageDir, {recursive: true});
writeFileSync(join(packageDir, 'quendle.mjs'), esm);
writeFileSync(join(packageDir, 'quendle.cjs'), cjs);
copyFileSync(wasm, join(packageDir, 'quendle-core.wasm'));
const types = read(join(web, 'npm/quendle.d.ts'));
writeFileSync(join(packageDir, 'quendle.d.ts'), types);
writeFileSync(join(packageDir, 'quendle.d.cts'), types);
writeFileSync(join(packageDir, 'package.json'), read(join(web, 'npm/package.json')).replace('@VERSION@', version));
copyFileSync(join(web, 'npm/README.md'), join(packageDir, 'README.md'));
copyFileSync(join(web, '../LICENSE'), join(packageDir, 'LICENSE'));

// The page: its files as they are, but for its scripts, which esbuild
// (Debian's) minifies, the worker's bundled with the library's layer and the
// part of fflate it uses.
const staging = `${pageDir}.src`;
for (const dir of [pageDir, staging]) {
    rmSync(dir, {recursive: true, force: true});
    mkdirSync(dir, {recursive: true});
}
for (const name of readdirSync(join(web, 'page'))) {
    const text = read(join(web, 'page', name)).replaceAll('@VERSION@', version);
    writeFileSync(join(/\.js$/.test(name) ? staging : pageDir, name), text);
}
writeFileSync(join(staging, 'quendle.mjs'), esm);
writeFileSync(join(staging, 'fflate.mjs'), read(fflate));
copyFileSync(wasm, join(pageDir, 'quendle-core.wasm'));
const esbuild = (entry, more) => {
    const run = spawnSync('esbuild', [join(staging, entry), '--minify', '--format=esm', '--platform=browser',
                                      '--target=es2020', '--log-level=warning', `--outfile=${join(pageDir, entry)}`, ...more],
                          {stdio: 'inherit'});
    if (run.status !== 0) process.exit(1);
};
esbuild('page.js', []);
esbuild('worker.js', ['--bundle', '--external:node:*',
                      `--banner:js=// quendle ${version} (MIT) with fflate (MIT), https://github.com/101arrowz/fflate`]);
rmSync(staging, {recursive: true, force: true});
