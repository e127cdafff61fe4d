// The page side of the editor protocol.
//
// The plug-in calls the page functions below (SPVFD, SAMFD, ...) by evaluating
// short scripts; the page answers through the senders (SPVFUI, SAMFUI, ...),
// which post JSON objects with the IPlugSendMsg function that the web-view
// host injects into the document. Calls that arrive before the controls exist
// wait in two queues and are replayed, in arrival order, once the set-up has
// finished: first the tagged messages and control changes, then the values.

var parameters = []; // parameter descriptions from the plug-in, in arrival order
var controls = []; // every control, in creation order
var eventQueue = []; // events raised before the set-up was ready
var paramQueue = []; // [paramIdx, value] pairs of SPVFD calls before the set-up was ready
var setupReady = false;

// ---- registry

function AddControl(control) {
  controls.push(control);
}

function GetControlByParamId(id) {
  return controls.filter((c) => c.getParamIdx() == id);
}

function GetControlByMessageId(id) {
  return controls.filter((c) => c.getMessageIdx() == id);
}

function GetControlById(domId) {
  const found = controls.filter((c) => c.getDomElement() && c.getDomElement().id == domId);
  if (found.length === 0) {
    return undefined;
  }
  return found.length === 1 ? found[0] : found;
}

// ---- senders (page to plug-in)

function SendToHost(message) {
  if (typeof IPlugSendMsg === 'function') {
    IPlugSendMsg(message);
  }
}

function SPVFUI(paramIdx, value) {
  if (value === null || value === undefined) {
    return;
  }
  SendToHost({ msg: 'SPVFUI', paramIdx: paramIdx, value: value });
}

function BPCFUI(paramIdx) {
  SendToHost({ msg: 'BPCFUI', paramIdx: paramIdx });
}

function EPCFUI(paramIdx) {
  SendToHost({ msg: 'EPCFUI', paramIdx: paramIdx });
}

// data is sent as the base64 of its text: the number 1 travels as "MQ==".
function SAMFUI(msgTag, ctrlTag = -1, data = 0) {
  SendToHost({ msg: 'SAMFUI', msgTag: msgTag, ctrlTag: ctrlTag, data: btoa(EncodeUTF8(data)) });
}

function SMMFUI(statusByte, dataByte1, dataByte2) {
  SendToHost({ msg: 'SMMFUI', statusByte: statusByte, dataByte1: dataByte1, dataByte2: dataByte2 });
}

function SSMFUI(data) {
  SendToHost({ msg: 'SSMFUI', data: data });
}

// Texts outside ASCII cross the wire as UTF-8: the plug-in writes and reads
// its texts (preset and track names) that way, while atob and btoa work on one
// byte per character. EncodeUTF8 turns a text into such a byte string and
// DecodeUTF8 turns one back.
function EncodeUTF8(text) {
  let bytes = '';
  for (const b of new TextEncoder().encode(String(text))) {
    bytes += String.fromCharCode(b);
  }
  return bytes;
}

const utf8Decoder = new TextDecoder('utf-8', { fatal: true });

function DecodeUTF8(bytes) {
  if (!/[^\x00-\x7F]/.test(bytes)) {
    return bytes; // plain ASCII, as every spectrum frame
  }
  try {
    return utf8Decoder.decode(Uint8Array.from(bytes, (c) => c.charCodeAt(0)));
  } catch (e) {
    return bytes; // not UTF-8: keep the bytes as Latin-1 characters
  }
}

// The JSON value that a tagged message carries as base64 of its UTF-8 text.
function DecodeMessage(base64) {
  return JSON.parse(DecodeUTF8(atob(base64)));
}

// ---- page functions (plug-in to page)

function RaiseOrQueue(event) {
  if (setupReady) {
    document.dispatchEvent(event);
  } else {
    eventQueue.push(event);
  }
}

function OnParamChange(paramIdx, value) {
  for (const c of controls) {
    if (c.getParamIdx() == paramIdx && !c.isCaptured()) {
      c.setValueWithoutInformingHost(value);
    }
  }
}

function SPVFD(paramIdx, value) {
  if (setupReady) {
    OnParamChange(paramIdx, value);
  } else {
    paramQueue.push([paramIdx, value]);
  }
}

// Keeps one parameter description and gives it to the controls of its id; a
// description that is no JSON object is left out.
function AddParameter(p) {
  if (p === null || typeof p !== 'object' || Array.isArray(p)) {
    return;
  }
  parameters.push(p);
  for (const c of GetControlByParamId(p.id)) {
    c.setParamData(p);
  }
}

function SAMFD(msgTag, dataSize, base64) {
  const json = DecodeMessage(base64);
  if (json && json.id === 'params') {
    SetupControls();
    for (const p of Array.isArray(json.params) ? json.params : []) {
      AddParameter(p);
    }
  }
  RaiseOrQueue(new CustomEvent('ArbitraryMessage', { detail: { tag: msgTag, value: base64 } }));
}

function SCVFD(ctrlTag, value) {
  RaiseOrQueue(new CustomEvent('ControlChange', { detail: { tag: ctrlTag, value: value } }));
}

function SCMFD(ctrlTag, msgTag, dataSize, base64) {
  if (msgTag != -1) {
    return;
  }
  SetupControls();
  AddParameter(DecodeMessage(base64));
}

function SMMFD(statusByte, dataByte1, dataByte2) {
  console.log('Got MIDI Message ' + statusByte + ':' + dataByte1 + ':' + dataByte2);
}

function SSMFD(offset, size, data) {
  console.log('Got Sysex Message ' + offset + ':' + size);
}

// ---- set-up

function NumberOrNull(text) {
  return text === null ? null : Number(text);
}

function SetupControls() {
  if (controls.length !== 0) {
    return; // once per page
  }

  // Message-bound controls first: the chart must exist before the page
  // script's set-up listener styles it.
  const messageBound = {
    'spectrum-chart': (el) =>
      new iSpectrumChart(el.id, {
        minDb: el.dataset.mindb,
        maxDb: el.dataset.maxdb,
        messageId: el.dataset.messageid,
      }),
  };
  for (const el of document.querySelectorAll('[data-messageid]')) {
    const make = messageBound[el.dataset.controltype];
    if (!make) {
      throw new Error('Unknown control type ' + el.dataset.controltype);
    }
    AddControl(make(el));
  }

  const paramBound = {
    knob: (el, p) => new iRotatingKnob(el.id, { paramData: p, valueId: el.id + '-val' }),
    switch: (el, p) => new iSwitch(el.id, { paramData: p }),
  };
  for (const el of document.querySelectorAll('[data-paramid]')) {
    const p = {
      id: NumberOrNull(el.getAttribute('data-paramid')),
      min: NumberOrNull(el.getAttribute('data-min')),
      max: NumberOrNull(el.getAttribute('data-max')),
      default: NumberOrNull(el.getAttribute('data-default')),
      step: NumberOrNull(el.getAttribute('data-step')),
      displayType: NumberOrNull(el.getAttribute('data-displaytype')),
      label: el.getAttribute('data-label'),
    };
    const make = paramBound[el.dataset.controltype];
    if (!make) {
      throw new Error('Unknown control type ' + el.dataset.controltype);
    }
    AddControl(make(el, p));
  }

  // Listeners registered before this one (the page script's) run first; the
  // replay waits one turn so that the parameter descriptions are in place.
  document.addEventListener('ControlSetup', () => {
    setTimeout(() => {
      setupReady = true;
      document.addEventListener('ControlChange', (e) => {
        for (const c of GetControlByMessageId(e.detail.tag)) {
          c.setValue(e.detail.value);
        }
      });
      const events = eventQueue;
      const params = paramQueue;
      eventQueue = [];
      paramQueue = [];
      for (const e of events) {
        document.dispatchEvent(e);
      }
      for (const [paramIdx, value] of params) {
        OnParamChange(paramIdx, value);
      }
    }, 0);
  });
  document.dispatchEvent(new CustomEvent('ControlSetup'));
}
