// Puts the npm package and the page together from the emscripten glue,
// the JavaScript layer and the page's files:
//   node assemble.mjs GLUE WASM VERSION FFLATE PACKAGE_DIR PAGE_DIR
import {copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const [glue, wasm, version, fflate, packageDir, pageDir] = process.argv.slice(2);
const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const read = (path) => readFileSync(path, 'utf8');

const banner = `// quendle ${version}: Dialogic VOX and WAVE audio, libquendle built as WebAssembly.\n`;
// The glue declares createQuendleCore; inside a function of its own it
// leaves no other name behind.
const core = `const createQuendleCore = (() => {\n${read(glue)}\nreturn createQuendleCore;\n})();\n`;
// The layer's own names stay inside; only api comes out.
const api = `const api = (() => {\n${read(join(web, 'npm/api.js'))}\nreturn api;\n})();\n`;
const names = 'detect, decode, encode, convert, version, formats, outputName, describe, Decoder, Encoder, QuendleError';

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

rmSync(pageDir, {recursive: true, force: true});
mkdirSync(pageDir, {recursive: true});
for (const name of readdirSync(join(web, 'page')))
    writeFileSync(join(pageDir, name), read(join(web, 'page', name)).replaceAll('@VERSION@', version));
copyFileSync(join(packageDir, 'quendle.mjs'), join(pageDir, 'quendle.mjs'));
copyFileSync(wasm, join(pageDir, 'quendle-core.wasm'));
// fflate's browser build, one ES module with no imports of its own.
writeFileSync(join(pageDir, 'fflate.mjs'), `// fflate, MIT licence (npm package fflate)\n${read(fflate)}`);
