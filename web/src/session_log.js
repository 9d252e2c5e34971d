// Everything the terminal showed, as plain text: line ends as LF, a line
// rewritten in place (a progress line) as it was left, the terminal's
// control sequences taken out.
'use strict';

class SessionLog {
  constructor(element) {
    this.element = element;
    // What is shown: the whole lines, added to as they end, then the line
    // the cursor is on, rewritten (a long session is never copied whole).
    this.doneNode = document.createTextNode('');
    this.lineNode = document.createTextNode('');
    element.replaceChildren(this.doneNode, this.lineNode);
    this.done = '';  // whole lines
    this.line = '';  // the line the cursor is on
    this.column = 0;
    this.escape = ''; // a control sequence under way
    this.decoder = new TextDecoder('latin1');
  }

  add(bytes) {
    const before = this.done.length;
    for (const ch of this.decoder.decode(bytes)) this.put(ch);
    if (this.done.length > before) this.doneNode.appendData(this.done.slice(before));
    this.lineNode.data = this.line;
  }

  put(ch) {
    if (this.escape) {
      this.escape += ch;
      // ESC [ parameters, then a final byte from @ to ~.
      if (this.escape.length > 2 && ch >= '@' && ch <= '~') {
        if (this.escape.endsWith('K')) this.line = this.line.slice(0, this.column);
        this.escape = '';
      } else if (this.escape.length === 2 && ch !== '[') {
        this.escape = '';
      }
      return;
    }
    if (ch === '\x1b') { this.escape = ch; return; }
    if (ch === '\n') { this.done += this.line + '\n'; this.line = ''; this.column = 0; return; }
    if (ch === '\r') { this.column = 0; return; }
    if (ch === '\b') { this.column = Math.max(0, this.column - 1); return; }
    if (ch < ' ' && ch !== '\t') return;
    this.line = this.line.slice(0, this.column) + ch + this.line.slice(this.column + 1);
    this.column++;
  }

  text() { return this.done + this.line; }
}
