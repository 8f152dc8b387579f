import { fieldRequired, inputKind, shownValue } from '../catalog/rules.js';
import { useI18n } from '../i18n/I18nContext.jsx';
import { isSecretField } from '../store/secrets.js';

// One field of a channel or web-tool catalogue entry, rendered by the field
// rules: a select over its options, a three-line text area (masked when
// secret), or an input (password when secret, number, text). `family` is the
// catalogue's ("channel_provider", "tool_provider"); class names start with `prefix`.
export default function CatalogueField({ family, entryId, field, settings, onChange, prefix }) {
  const { t } = useI18n();
  const secret = isSecretField(family, entryId, field.key);
  const kind = inputKind(field, secret);
  const value = shownValue(field, settings);
  const change = (event) => onChange(field.key, event.target.value);
  const placeholder = field.placeholder ? t(field.placeholder) : '';
  let input;
  if (kind === 'select') {
    input = (
      <select value={value} onChange={change}>
        {(field.options ?? []).map((option) => (
          <option key={option.value} value={option.value}>
            {t(option.label)}
          </option>
        ))}
      </select>
    );
  } else if (kind === 'textarea') {
    input = <textarea rows={3} className={secret ? 'masked' : undefined} value={value} placeholder={placeholder} onChange={change} />;
  } else {
    const type = kind === 'secret' ? 'password' : kind === 'number' ? 'number' : 'text';
    input = <input type={type} autoComplete="off" value={value} placeholder={placeholder} onChange={change} />;
  }
  return (
    <label className={`${prefix}-field`} data-key={field.key}>
      <span className={`${prefix}-field-label`}>
        {t(field.label)}
        {fieldRequired(field, settings) && <span className={`${prefix}-field-required`}> *</span>}
      </span>
      {input}
    </label>
  );
}
