// icontrols: the control classes of the editor page.
//
// Every control wraps one DOM element and holds a normalized value (0..1).
// Parameter-bound controls carry a parameter index and send each real change
// of their value to the plug-in with SPVFUI; message-bound controls (the
// spectrum chart) carry a message id instead and react to tagged messages.
// The registry (`controls`) and the senders live in the bridge script, which
// runs before this one.
//
// Constructors take the element's id and an options object:
//   paramData  a parameter description {id, min, max, default, step,
//              displayType, label} (parameter-bound controls)
//   messageId  the tag of the messages the control listens to
//              (message-bound controls)
// A subclass calls super(id, options) first and may then read this._element,
// this._width and this._height (measured from the computed style).

const kDisplayLinear = 0;
const kDisplayLog = 1;
const kDisplayExp = 2;
const kDisplaySquared = 3;
const kDisplaySquareRoot = 4;
const kDisplayCubed = 5;
const kDisplayCubeRoot = 6;

class iControl {
  constructor(id, options = {}) {
    this._element = typeof id === 'string' ? document.getElementById(id) : id;
    this._height = 0;
    this._width = 0;
    this._left = 0;
    this._top = 0;
    this._captured = false;
    this._informHost = true;
    this._paramIdx = -1;
    this._min = 0;
    this._max = 1;
    this._default = 0;
    this._value = 0;
    this._stepFactor = 10;
    this._displayType = kDisplayLinear;
    this._label = '';
    this._changeCallback = () => {};
    this._messageIdx = -1;
    this._paramData = null;
    this._disabled = false;

    if (options.paramData) {
      this._paramIdx = Number(options.paramData.id);
      this.setParamData(options.paramData);
      this._value = this._default;
    }
    if (options.messageId !== undefined && options.messageId !== null) {
      this._messageIdx = Number(options.messageId);
    }

    this.measure();

    // A double click returns the control to its default; it goes no further,
    // so that a knob inside another element does not reset that one too.
    this._element.addEventListener('dblclick', (e) => {
      e.stopPropagation();
      this.setValue(this.toNormalized(this._default), true);
    });

    // A control that was hidden or resized draws itself again at its new
    // size. Applying the same value sends nothing to the plug-in.
    if (typeof ResizeObserver === 'function') {
      this._resizeObserver = new ResizeObserver(() => {
        if (this._element.offsetParent !== null) {
          this.measure();
          this.setValue(this._value);
        }
      });
      this._resizeObserver.observe(this._element);
    }
  }

  measure() {
    const style = window.getComputedStyle(this._element);
    this._height = parseFloat(style.height) || 0;
    this._width = parseFloat(style.width) || 0;
    this._left = parseFloat(style.left) || 0;
    this._top = parseFloat(style.top) || 0;
  }

  // x normalized; anything that is not a number is ignored. A value the user
  // chose outright (`chosen`: typed, or the default by a double click) goes
  // to the plug-in even when the control shows it already: the plug-in may
  // hold another.
  setValue(x, chosen = false) {
    if (typeof x !== 'number' || Number.isNaN(x)) {
      return;
    }
    x = Math.min(1, Math.max(0, x));
    if (x === this._value) {
      if (chosen && this._informHost && this._paramIdx >= 0) {
        SPVFUI(this._paramIdx, x);
      }
      return;
    }
    this._value = x;
    if (this._informHost && this._paramIdx >= 0) {
      SPVFUI(this._paramIdx, x);
    }
    this._changeCallback(this.fromNormalized(x));
    this._element.dispatchEvent(new Event('change'));
    // Other controls of the same parameter follow without sending again.
    if (this._paramIdx >= 0) {
      for (const other of GetControlByParamId(this._paramIdx)) {
        if (other !== this) {
          other.setValueWithoutInformingHost(x);
        }
      }
    }
  }

  // setValue with the inform-host flag off for the moment: for values that
  // came from the plug-in or from another control of the same parameter.
  setValueWithoutInformingHost(x) {
    this.setInformHostOfParamChange(false);
    this.setValue(x);
    this.setInformHostOfParamChange(true);
  }

  getValue() {
    return this._value;
  }
  getParamIdx() {
    return this._paramIdx;
  }
  getMessageIdx() {
    return this._messageIdx;
  }
  setMessageIdx(id) {
    this._messageIdx = Number(id);
  }
  getDomElement() {
    return this._element;
  }
  setCaptured(captured) {
    this._captured = captured;
  }
  release() {
    this._captured = false;
    this._element.classList.remove('captured-control');
  }
  isCaptured() {
    return this._captured;
  }
  setInformHostOfParamChange(inform) {
    this._informHost = inform;
  }
  setChangeCallback(callback) {
    this._changeCallback = callback;
  }
  setDisabled(disabled) {
    this._disabled = disabled;
  }
  isDisabled() {
    return this._disabled || this._element.disabled === true || this._element.classList.contains('disabled');
  }

  // Takes the plug-in's description of the parameter; index and value stay.
  setParamData(p) {
    this._paramData = p;
    this._min = Number(p.min);
    this._max = Number(p.max);
    this._default = Number(p.default);
    this._stepFactor = 1 / Number(p.step);
    this._displayType = Number(p.displayType);
    this._label = p.label;
  }

  // Plain value of a normalized x.
  fromNormalized(x) {
    const min = this._min;
    const max = this._max;
    switch (this._displayType) {
      case kDisplayLinear:
        return min + (max - min) * x;
      case kDisplayLog: {
        const a = Math.log(Math.max(min, 0.000001));
        const m = Math.log(max / Math.max(min, 0.000001));
        return Math.exp(a + x * m);
      }
      case kDisplaySquared:
        return min + Math.pow(x, 0.5) * (max - min);
      case kDisplaySquareRoot:
        return min + Math.pow(x, 2) * (max - min);
      case kDisplayCubed:
        return min + Math.pow(x, 0.3) * (max - min);
      case kDisplayCubeRoot:
        return min + Math.pow(x, 3) * (max - min);
      default:
        return undefined; // kDisplayExp has no mapping
    }
  }

  // Normalized value of a plain v.
  toNormalized(v) {
    const min = this._min;
    const max = this._max;
    const r = (v - min) / (max - min);
    switch (this._displayType) {
      case kDisplayLinear:
        return r;
      case kDisplayLog: {
        const a = Math.log(Math.max(min, 0.000001));
        const m = Math.log(max / Math.max(min, 0.000001));
        return (Math.log(v) - a) / m;
      }
      case kDisplaySquared:
        return Math.pow(r, 2);
      case kDisplaySquareRoot:
        return Math.pow(r, 0.5);
      case kDisplayCubed:
        return Math.pow(r, 1 / 0.3);
      case kDisplayCubeRoot:
        return Math.pow(r, 1 / 3);
      default:
        return undefined;
    }
  }
}

// A control that the user moves by dragging the pointer or turning the wheel.
class iDraggable extends iControl {
  constructor(id, options = {}) {
    super(id, options);
    this._horizontal = false;
    this._gearing = this._horizontal ? 2 : 4;
    this._shiftHeld = false;
    this._dragStart = { x: -1, y: -1 };
    this._dragEnd = { x: -1, y: -1 };

    const el = this._element;
    const press = (e) => this.onPress(e);
    el.addEventListener('mousedown', press);
    el.addEventListener('touchstart', press, { passive: true });
    document.addEventListener('mousemove', (e) => this.onMove(e));
    document.addEventListener('touchmove', (e) => this.onMove(e), { passive: true });
    document.addEventListener('mouseup', (e) => this.onRelease(e));
    el.addEventListener('touchend', (e) => this.onRelease(e));
    el.addEventListener(
      'wheel',
      (e) => {
        if (this.isDisabled()) {
          return;
        }
        e.preventDefault();
        this.setValue(this._value - ((e.deltaY / 100) * 0.05) / this._gearing);
      },
      { passive: false },
    );

    // Shift makes drags and the wheel four times finer. A held key repeats
    // its keydown, so only the first one changes the gearing.
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Shift' && !this._shiftHeld) {
        this._shiftHeld = true;
        this._gearing *= 4;
      }
    });
    document.addEventListener('keyup', (e) => {
      if (e.key === 'Shift' && this._shiftHeld) {
        this._shiftHeld = false;
        this._gearing /= 4;
      }
    });

    el.addEventListener('mouseenter', () => {
      if (!this._captured) {
        el.style.cursor = 'ns-resize';
      }
    });
    el.addEventListener('mouseleave', () => {
      el.style.cursor = 'initial';
    });

    if (typeof MutationObserver === 'function') {
      this._mutationObserver = new MutationObserver(() => this.measure());
      this._mutationObserver.observe(el, { attributes: true, childList: true, subtree: true });
    }
  }

  // Sets the gearing of a subclass; Shift still multiplies it by four.
  setGearing(gearing) {
    this._gearing = this._shiftHeld ? gearing * 4 : gearing;
  }

  static pointerOf(e) {
    if (e.changedTouches && e.changedTouches.length) {
      return { x: e.changedTouches[0].clientX, y: e.changedTouches[0].clientY };
    }
    if (e.buttons & 1) {
      return { x: e.clientX, y: e.clientY };
    }
    return { x: -1, y: -1 };
  }

  onPress(e) {
    if (this.isDisabled()) {
      return;
    }
    // One control at a time: a press here releases any other.
    for (const c of controls) {
      if (c !== this && c.isCaptured()) {
        c.release();
      }
    }
    this._dragStart = iDraggable.pointerOf(e);
    this._captured = true;
    this._element.classList.add('captured-control');
  }

  onMove(e) {
    if (this.isDisabled() || !this._captured) {
      return;
    }
    const current = iDraggable.pointerOf(e);
    if (!(e.changedTouches && e.changedTouches.length) && e.buttons & 1) {
      e.preventDefault(); // a mouse drag selects no text
    }
    // Without a position at both ends (a move without the button, or a drag
    // that began with none) there is no distance to go by: the value stays
    // and the current position becomes the new start.
    let delta = 0;
    if (this._horizontal) {
      if (current.x !== -1 && this._dragStart.x !== -1) {
        delta = ((current.x - this._dragStart.x) / this._width) * 0.5 / this._gearing;
      }
    } else if (current.y !== -1 && this._dragStart.y !== -1) {
      delta = ((this._dragStart.y - current.y) / this._height) * 0.5 / this._gearing;
    }
    this.setValue(this._value + delta);
    this._dragStart = current;
    this._dragEnd = current;
  }

  onRelease(e) {
    if (this.isDisabled()) {
      return;
    }
    const t = e.target;
    if (t && t.closest && (t.tagName === 'SELECT' || t.tagName === 'OPTION' || t.closest('select'))) {
      return;
    }
    if (this._captured) {
      this.release();
      if (document.activeElement && typeof document.activeElement.blur === 'function') {
        document.activeElement.blur();
      }
    }
  }
}

// A round knob: its "rotator" turns from -135 to +135 degrees, and a value box
// beside it shows and takes the plain value.
class iRotatingKnob extends iDraggable {
  constructor(id, options = {}) {
    super(id, options);
    this._rotator = this._element.querySelector('.rotator');
    this._minAngle = -135;
    this._maxAngle = 135;
    this._angle = 0;
    this.setGearing(2);
    const valueId = options.valueId || this._element.id + '-val';
    this._valueBox = document.getElementById(valueId);

    if (this._rotator) {
      this._rotator.style.transformOrigin = 'center center';
      this._rotator.style.background = window.getComputedStyle(this._rotator).background;
    }

    const box = this._valueBox;
    if (box) {
      // What was typed since the box last showed the value: sent even when it
      // is the value shown. Text that is no number (the box's badInput) leaves
      // the value as it was and shows it again; an emptied box is 0.
      let typed = false;
      const apply = () => {
        const chosen = typed;
        typed = false;
        if (box.validity && box.validity.badInput) {
          this.setValue(this._value);
          return;
        }
        this.setValue(this.toNormalized(Number(box.value)), chosen);
      };
      if (box.tagName === 'SELECT') {
        box.addEventListener('change', () => {
          typed = true;
          apply();
        });
      } else {
        // Enter applies the typed value and takes the focus away; the blur
        // that follows must not apply the box again, now showing the rounded
        // value, or one entry would send two different values.
        let appliedByEnter = false;
        box.addEventListener('input', () => {
          typed = true;
        });
        box.addEventListener('click', () => box.select());
        box.addEventListener('blur', () => {
          if (!appliedByEnter) {
            apply();
          }
        });
        box.addEventListener('keydown', (e) => {
          if (e.key === 'Enter') {
            apply();
            appliedByEnter = true;
            box.blur();
            appliedByEnter = false;
          }
        });
      }
    }

    this._value = Math.min(1, Math.max(0, this._value)) || 0;
    this.setValue(this._value);
  }

  updateKnob() {
    const angle = Math.min(this._maxAngle, Math.max(this._minAngle, this._minAngle + 270 * this._value));
    this._angle = angle;
    if (this._rotator) {
      this._rotator.style.transform = `rotate(${angle}deg)`;
    }
  }

  setValue(x, chosen = false) {
    super.setValue(x, chosen);
    this.updateKnob();
    if (this._valueBox) {
      const plain = this.fromNormalized(this._value);
      const shown = Number.isFinite(this._stepFactor) ? Math.round(plain * this._stepFactor) / this._stepFactor : plain;
      if (Number.isFinite(shown)) {
        this._valueBox.value = shown;
      }
    }
  }
}

// An on/off switch: a click toggles it; a checkbox is ticked, any other
// element carries the class "on" while the value is 1.
class iSwitch extends iControl {
  constructor(id, options = {}) {
    super(id, options);
    this._element.addEventListener('click', () => {
      if (this.isDisabled()) {
        return;
      }
      this.setValue(this._value === 0 ? 1 : 0);
      if (document.activeElement && typeof document.activeElement.blur === 'function') {
        document.activeElement.blur();
      }
    });
    this.updateSwitch();
  }

  updateSwitch() {
    const on = this._value === 1;
    if (this._element.type === 'checkbox') {
      this._element.checked = on;
    } else {
      this._element.classList.toggle('on', on);
    }
  }

  setValue(x, chosen = false) {
    super.setValue(x, chosen);
    this.updateSwitch();
  }
}
